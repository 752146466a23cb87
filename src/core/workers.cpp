#include "workers.h"

#include "askpass.h"

#include <atomic>
#include <thread>

namespace vh {

namespace {
std::atomic<int> workers{0};
}

void start_worker(std::function<void()> fn) {
    ++workers;
    std::thread([fn = std::move(fn)] {
        fn();
        // Password answers last while anything runs (a check, commands side by side), then go.
        if (--workers == 0) end_password_round();
    }).detach();
}

int running_workers() {
    return workers.load();
}

} // namespace vh
