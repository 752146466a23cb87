#include "workers.h"

#include "askpass.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vh {

namespace {

std::atomic<int> workers{0};

// Threads made as work needs them, never ended. Never destroyed either: its threads still wait on it
// while the program leaves.
class LastingThreads {
  public:
    void run(std::function<void()> fn) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
        // Every item waiting has a thread of its own to come: an idle one woken, or one being made.
        if (std::size_t(idle_ + starting_) >= queue_.size()) {
            work_came_.notify_one();
            return;
        }
        ++starting_;
        std::thread([this] { serve(); }).detach();
    }

  private:
    void serve() {
        std::unique_lock lock(mutex_);
        --starting_;
        for (;;) {
            ++idle_;
            work_came_.wait(lock, [this] { return !queue_.empty(); });
            --idle_;
            std::function<void()> fn = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            fn();
            fn = nullptr; // what it holds (a mailbox, a list) goes now, not when the next work comes
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_came_;
    std::deque<std::function<void()>> queue_;
    int idle_ = 0;     // threads waiting for work
    int starting_ = 0; // threads made that have not taken their first work yet
};

LastingThreads& lasting_threads() {
    static auto* threads = new LastingThreads;
    return *threads;
}

} // namespace

void run_on_lasting_thread(std::function<void()> fn) {
    lasting_threads().run(std::move(fn));
}

void start_worker(std::function<void()> fn) {
    ++workers;
    run_on_lasting_thread([fn = std::move(fn)] {
        fn();
        // Password answers last while anything runs (a check, commands side by side), then go.
        if (--workers == 0) end_password_round();
    });
}

int running_workers() {
    return workers.load();
}

} // namespace vh
