#include "check_all.h"

#include "core/log.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vh {

QList<RepoResult> check_repos(const QList<RepoEntry>& repos, int simultaneous,
                              const std::function<void(int)>& examined, int timeout_ms) {
    const qsizetype total = repos.size();
    std::vector<RepoResult> results(std::size_t(total), RepoResult{});
    std::vector<QByteArray> records(static_cast<std::size_t>(total));
    std::vector<bool> done(std::size_t(total), false);
    std::mutex order; // guards records, done, written and examined_count
    qsizetype written = 0;
    int examined_count = 0;
    std::atomic<qsizetype> next{0};

    const int threads = int(std::min<qsizetype>(std::max(1, simultaneous), total));
    const bool side_by_side = threads > 1;
    const auto work = [&] {
        for (qsizetype i = next++; i < total; i = next++) {
            QByteArray held_lines;
            {
                // One at a time, records go straight to the file, as they come.
                std::optional<HeldRecords> held;
                if (side_by_side) held.emplace();
                results[std::size_t(i)] = check_repo(repos[i], timeout_ms);
                if (held) held_lines = std::move(held->lines);
            }
            std::lock_guard lock(order);
            records[std::size_t(i)] = std::move(held_lines);
            done[std::size_t(i)] = true;
            // The records of the repositories done so far, in order, up to the first one still at work.
            while (written < total && done[std::size_t(written)]) {
                write_held_records(records[std::size_t(written)]);
                records[std::size_t(written)].clear();
                ++written;
            }
            if (examined) examined(++examined_count);
        }
    };

    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& thread : pool)
        thread.join();
    return QList<RepoResult>(results.begin(), results.end());
}

} // namespace vh
