#pragma once

#include <functional>

namespace vh {

// Starts fn in a detached thread that never keeps the program alive: a check, an update, a clone, a
// round of the watch, the self-update. It reports back through a mailbox.
void start_worker(std::function<void()> fn);
// Workers started and not yet finished.
int running_workers();

} // namespace vh
