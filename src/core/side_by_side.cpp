#include "side_by_side.h"

#include "workers.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vh {

void run_side_by_side(qsizetype count, int at_most, const std::function<void(qsizetype)>& work,
                      std::chrono::milliseconds start_apart) {
    const int threads = int(std::min<qsizetype>(std::max(1, at_most), count));
    const int core_count = std::max(1, QThread::idealThreadCount());
    std::atomic<qsizetype> next{0};
    std::mutex mutex;
    std::condition_variable first_done;
    bool any_done = false; // guarded by mutex
    const auto run = [&] {
        for (qsizetype i = next++; i < count; i = next++) {
            work(i);
            std::lock_guard lock(mutex);
            if (!any_done) first_done.notify_all();
            any_done = true;
        }
    };
    const auto started = std::chrono::steady_clock::now();
    int helping = std::max(0, threads - 1); // guarded by mutex
    std::condition_variable helper_done;
    for (int t = 1; t < threads; ++t)
        run_on_lasting_thread([&, t] {
            if (const int late = t - core_count + 1; late > 0 && start_apart > start_apart.zero()) {
                std::unique_lock lock(mutex);
                first_done.wait_until(lock, started + late * start_apart, [&] { return any_done; });
            }
            run();
            // Told under the lock: once it is released this thread touches nothing of the caller's.
            std::lock_guard lock(mutex);
            if (--helping == 0) helper_done.notify_all();
        });
    run();
    std::unique_lock lock(mutex);
    helper_done.wait(lock, [&] { return helping == 0; });
}

} // namespace vh
