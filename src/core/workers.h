#pragma once

#include <functional>

namespace vh {

// Starts fn on a worker thread that never keeps the program alive: a check, an update, a clone, a
// round of the watch, the self-update. It reports back through a mailbox.
void start_worker(std::function<void()> fn);
// Workers started and not yet finished.
int running_workers();

// Runs fn on one of the program's lasting threads: an idle one, or a new one when all are busy. These
// threads never end while the program runs (it leaves without joining them), so no thread-exit
// destructor ever runs: mingw-w64's emulated thread storage frees a thread's block before those
// destructors (GCC bug 80816), which crashed Qt's per-thread regular expression stack.
void run_on_lasting_thread(std::function<void()> fn);

} // namespace vh
