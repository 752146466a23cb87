#include "watch.h"

#include "core/askpass.h"
#include "core/log.h"
#include "core/side_by_side.h"

#include <optional>
#include <vector>

namespace vh {

namespace {

WatchAnswer ask_remote(const WatchTarget& target, int timeout_ms) {
    HeldRecords unwritten; // dropped: the watch writes its own record, once per failing repository
    const NoPasswordDialog nobody_asked;
    const GitResult listed = run_git({"ls-remote", "origin", QStringLiteral("refs/heads/") + target.branch},
                                     {.cwd = target.local_path, .timeout_ms = timeout_ms});
    unwritten.release();
    if (!listed.ok())
        return WatchAnswer::failure(listed.err.isEmpty()
                                        ? QStringLiteral("git ls-remote : code %1").arg(listed.code)
                                        : listed.err.section(u'\n', 0, 0));
    const QString hash = listed.out.section(u'\t', 0, 0).trimmed();
    if (hash.isEmpty())
        return WatchAnswer::failure(
            QStringLiteral("la branche %1 n'est plus sur le serveur").arg(target.branch));
    return !hash.startsWith(target.remote_hash);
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
    std::vector<std::optional<WatchAnswer>> answers(std::size_t(targets.size()));
    run_side_by_side(targets.size(), simultaneous,
                     [&](qsizetype i) { answers[std::size_t(i)] = ask_remote(targets[i], timeout_ms); });
    QList<WatchAnswer> asked;
    asked.reserve(targets.size());
    for (std::optional<WatchAnswer>& answer : answers)
        asked << std::move(*answer);
    return asked;
}

} // namespace vh
