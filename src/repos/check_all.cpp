#include "check_all.h"

#include "core/askpass.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/remote_url.h"
#include "core/side_by_side.h"
#include "trust.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vh {

namespace {

// About the processor time a fetch takes to start on a slow machine (git, then its HTTP helper).
constexpr std::chrono::milliseconds WORKER_START_APART{40};

// At most a number of holders at a time. A mutex and a condition variable rather than
// std::counting_semaphore, which can miss a release and sleep forever in GCC 12's library (GCC bug 104928).
struct Slots {
    std::mutex mutex;
    std::condition_variable freed;
    int free = 0;

    void acquire() {
        std::unique_lock lock(mutex);
        freed.wait(lock, [this] { return free > 0; });
        --free;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            ++free;
        }
        freed.notify_one();
    }
};

// Which repository a checking thread takes next: the first of config.ini's order still waiting, except
// that the repositories of password servers waiting for a person's answer (or for their first command)
// take at most half the threads between them: a dialog left open holds its server's repositories, and
// the others are checked meanwhile (with nothing else left, all may go). Those that do start join the
// dialog, which names them.
class NextRepository {
  public:
    NextRepository(const QList<RepoEntry>& repos, int threads) : held_at_most_(std::max(1, threads / 2)) {
        for (qsizetype i = 0; i < repos.size(); ++i)
            servers_.push_back(RemoteUrl::read(url_from(repos[i].url, get_exe_dir())).password_server());
        for (qsizetype i = 0; i < repos.size(); ++i)
            waiting_.push_back(i);
    }
    qsizetype take() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                const auto waits = [&](qsizetype i) { return server_waits(servers_[std::size_t(i)]); };
                // With nothing else left to check, they may as well join the dialog.
                const bool room = std::count_if(running_.begin(), running_.end(), waits) < held_at_most_ ||
                                  std::all_of(waiting_.begin(), waiting_.end(), waits);
                for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
                    if (room || !waits(*it)) {
                        const qsizetype index = *it;
                        waiting_.erase(it);
                        running_.push_back(index);
                        return index;
                    }
            }
            std::this_thread::sleep_for(HOLD_POLL);
        }
    }
    void done(qsizetype index) {
        std::lock_guard lock(mutex_);
        running_.erase(std::find(running_.begin(), running_.end(), index));
    }

  private:
    static constexpr std::chrono::milliseconds HOLD_POLL{100};
    const qsizetype held_at_most_;
    std::vector<QString> servers_; // each entry's password server
    std::mutex mutex_;
    std::vector<qsizetype> waiting_;
    std::vector<qsizetype> running_;
};

} // namespace

QList<RepoResult> check_repos(const QList<RepoEntry>& repos, int simultaneous, const CheckProgress& progress,
                              const CommandLimits& limits) {
    const qsizetype total = repos.size();
    std::vector<RepoResult> results(std::size_t(total), RepoResult{});
    // Each repository's records, held until those before it are written.
    std::vector<std::unique_ptr<HeldRecords>> records(static_cast<std::size_t>(total));
    std::vector<bool> done(std::size_t(total), false);
    std::mutex order; // guards records, done, written and examined_count
    qsizetype written = 0;
    int examined_count = 0;

    const bool side_by_side = std::min<qsizetype>(std::max(1, simultaneous), total) > 1;
    // A remote on this machine makes a check that the processor bounds, not the network: more of those at
    // once than there are cores gains nothing and crowds out the window.
    Slots cores;
    cores.free = std::max(1, QThread::idealThreadCount());
    NextRepository next(repos, std::min<qsizetype>(std::max(1, simultaneous), total));
    DownServers servers;
    run_side_by_side(
        total, simultaneous,
        [&](qsizetype) {
            const qsizetype i = next.take();
            // One at a time, records go straight to the file, as they come.
            std::unique_ptr<HeldRecords> held = side_by_side ? std::make_unique<HeldRecords>() : nullptr;
            const bool local = side_by_side && RemoteUrl::read(repos[i].url).on_this_machine();
            if (local) cores.acquire();
            results[std::size_t(i)] = check_repo(repos[i], limits, &servers);
            next.done(i);
            if (local) cores.release();
            if (held) held->release(); // this thread's next repository holds its own
            std::lock_guard lock(order);
            records[std::size_t(i)] = std::move(held);
            done[std::size_t(i)] = true;
            ++examined_count;
            // The records of the repositories done so far, in order, up to the first one still at work.
            while (written < total && done[std::size_t(written)]) {
                if (records[std::size_t(written)]) records[std::size_t(written)]->write();
                records[std::size_t(written)].reset();
                ++written;
            }
            if (progress.examined) progress.examined(examined_count);
            if (progress.done) progress.done(i, results[std::size_t(i)]);
        },
        WORKER_START_APART);
    if (progress.servers_down)
        for (const DownServers::Down& down : servers.down())
            if (down.unasked > 0) progress.servers_down(down.server, down.unasked);
    return QList<RepoResult>(results.begin(), results.end());
}

} // namespace vh
