#include "watch.h"

#include "core/askpass.h"
#include "core/log.h"

#include <atomic>
#include <thread>
#include <vector>

namespace vh {

namespace {

WatchAnswer ask_remote(const WatchTarget& target, int timeout_ms) {
    HeldRecords unwritten; // dropped: the watch writes its own record, once per failing repository
    const NoPasswordDialog nobody_asked;
    const GitResult listed = run_git({"ls-remote", "origin", QStringLiteral("refs/heads/") + target.branch},
                                     target.local_path, timeout_ms);
    unwritten.release();
    if (listed.end != GitEnd::Ok)
        return {false, false,
                listed.err.isEmpty() ? QStringLiteral("git ls-remote : code %1").arg(listed.code)
                                     : listed.err.section(u'\n', 0, 0)};
    const QString hash = listed.out.section(u'\t', 0, 0).trimmed();
    if (hash.isEmpty())
        return {false, false, QStringLiteral("la branche %1 n'est plus sur le serveur").arg(target.branch)};
    return {true, !hash.startsWith(target.remote_hash), {}};
}

} // namespace

QList<WatchTarget> watch_targets(const QList<RepoResult>& results) {
    QList<WatchTarget> targets;
    for (const RepoResult& res : results) {
        const RepoState state = res.state();
        if ((state == RepoState::UpToDate || state == RepoState::UpdateAvailable) && !res.branch.isEmpty() &&
            !res.remote_hash.isEmpty())
            targets << WatchTarget{res.name, res.local_path, res.branch, res.remote_hash};
    }
    return targets;
}

QList<WatchAnswer> ask_remotes(const QList<WatchTarget>& targets, int simultaneous, int timeout_ms) {
    std::vector<WatchAnswer> answers(std::size_t(targets.size()));
    std::atomic<qsizetype> next{0};
    const auto ask = [&] {
        for (qsizetype i = next++; i < targets.size(); i = next++)
            answers[std::size_t(i)] = ask_remote(targets[i], timeout_ms);
    };
    std::vector<std::thread> helpers;
    for (qsizetype t = 1; t < std::min<qsizetype>(std::max(1, simultaneous), targets.size()); ++t)
        helpers.emplace_back(ask);
    ask();
    for (std::thread& helper : helpers)
        helper.join();
    return {answers.begin(), answers.end()};
}

} // namespace vh
