#include "watch.h"

#include "core/askpass.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/side_by_side.h"
#include "explain.h"
#include "trust.h"

#include <optional>
#include <vector>

namespace vh {

namespace {

WatchAnswer ask_remote(const WatchTarget& target, int timeout_ms, DownServers* servers) {
    // The repository may have changed hands since the check (its configuration or hooks replaced):
    // judged again before git reads it.
    if (const Outcome usable = examine_repository(target.local_path, timeout_ms).usable(); !usable.ok())
        return WatchAnswer::failure(usable.error());
    const QString remote = url_from(target.url, get_exe_dir());
    if (const std::optional<QString> down = servers ? servers->failure(remote) : std::nullopt)
        return WatchAnswer::failure(*down);
    HeldRecords unwritten; // dropped: the watch writes its own record, once per failing repository
    const NoPasswordDialog nobody_asked;
    const QString ref = QStringLiteral("refs/heads/") + target.branch;
    ExactRefReader answer(ref);
    // Heads only: the server then lists no tag (protocol v2 sends the prefix asked for; a pattern alone
    // is matched by git once the whole listing has come).
    const GitResult listed = run_git({"ls-remote", "--heads", "origin", ref},
                                     {.cwd = target.local_path,
                                      .timeout_ms = timeout_ms,
                                      .on_out = [&answer](const QByteArray& chunk) { answer.feed(chunk); },
                                      .remote = remote});
    unwritten.release();
    if (!listed.ok()) {
        // Killed at its limit: the server took the connection and said nothing.
        const QString said = listed.end == GitEnd::TimedOut ? unanswered_text(timeout_ms) : listed.err;
        const QString failure = needs_password(said) ? WATCH_NEEDS_PASSWORD
                                : said.isEmpty() ? QStringLiteral("git ls-remote : code %1").arg(listed.code)
                                                 : said.section(u'\n', 0, 0);
        if (servers) servers->report(remote, said, failure);
        return WatchAnswer::failure(failure);
    }
    const QString hash = answer.hash();
    if (hash.isEmpty())
        return WatchAnswer::failure(
            QStringLiteral("la branche %1 n'est plus sur le serveur").arg(target.branch));
    return !hash.startsWith(target.remote_hash);
}

} // namespace

ExactRefReader::ExactRefReader(const QString& ref) : ref_(ref.toUtf8()) {}

void ExactRefReader::feed(const QByteArray& chunk) {
    // A line that can hold the ref: a hash (SHA-256 at most), a tab, the ref.
    const qsizetype longest = 64 + 1 + ref_.size();
    qsizetype start = 0;
    while (start < chunk.size()) {
        const qsizetype end = chunk.indexOf('\n', start);
        const qsizetype stop = end < 0 ? chunk.size() : end;
        if (!too_long_) {
            line_ += QByteArrayView(chunk).sliced(start, stop - start);
            if (line_.size() > longest) {
                too_long_ = true;
                line_.clear();
            }
        }
        if (end < 0) break;
        end_line();
        start = end + 1;
    }
}

std::optional<QString> ExactRefReader::hash_in(const QByteArray& line) const {
    const qsizetype tab = line.indexOf('\t');
    if (too_long_ || tab <= 0 || QByteArrayView(line).sliced(tab + 1) != ref_) return std::nullopt;
    return QString::fromLatin1(line.left(tab));
}

void ExactRefReader::end_line() {
    if (const std::optional<QString> found = hash_in(line_)) hash_ = *found;
    line_.clear();
    too_long_ = false;
}

QString ExactRefReader::hash() const {
    return hash_in(line_).value_or(hash_); // a last line without its line end counts too
}

QList<WatchTarget> watch_targets(const QList<RepoResult>& results) {
    QList<WatchTarget> targets;
    for (const RepoResult& res : results) {
        const RepoState state = res.state();
        if ((state == RepoState::UpToDate || state == RepoState::UpdateAvailable ||
             state == RepoState::Diverged) &&
            !res.branch.isEmpty() && !res.remote_hash.isEmpty())
            targets << WatchTarget{res.name, res.local_path, res.branch, res.remote_hash, res.url};
    }
    return targets;
}

QList<WatchAnswer> ask_remotes(const QList<WatchTarget>& targets, int simultaneous, int timeout_ms,
                               DownServers* servers) {
    std::vector<std::optional<WatchAnswer>> answers(std::size_t(targets.size()));
    run_side_by_side(targets.size(), simultaneous, [&](qsizetype i) {
        answers[std::size_t(i)] = ask_remote(targets[i], timeout_ms, servers);
    });
    QList<WatchAnswer> asked;
    asked.reserve(targets.size());
    for (std::optional<WatchAnswer>& answer : answers)
        asked << std::move(*answer);
    return asked;
}

} // namespace vh
