#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

namespace vh {

// Runs work(0) to work(count - 1), each index once, on at most at_most threads at once (the calling
// thread among them), and returns when every index is done. work is called from those threads.
//
// Threads started all at once share the processor while each one's first work starts (a git command
// and its HTTP helper), then all wait on the network at the same moment while it idles, wave after
// wave. With start_apart, the threads beyond one per core start that far apart, until the first index
// is done (a quick remote, one on this machine): then the rest start at once.
void run_side_by_side(qsizetype count, int at_most, const std::function<void(qsizetype index)>& work,
                      std::chrono::milliseconds start_apart = std::chrono::milliseconds::zero());

} // namespace vh
