#pragma once

#include "core/git.h"
#include "core/outcome.h"
#include "down_servers.h"
#include "repo_result.h"

#include <optional>

namespace vh {

// A repository the watch asks about: where it is, its branch, and the first characters of the commit
// that origin/<branch> was at when the last check saw it.
struct WatchTarget {
    QString name;
    QString local_path;
    QString branch;
    QString remote_hash;
    QString url; // config.ini's: only an ssh address has its ssh settings read
};

// What its remote answered: whether the branch is no longer where the last check saw it, or why the
// question failed.
using WatchAnswer = Expected<bool>;
// The failure of a question whose server wants a password the session does not have.
inline const QString WATCH_NEEDS_PASSWORD = QStringLiteral("le serveur demande un mot de passe");

// The repositories of a check that the watch follows: up to date or with an update available.
QList<WatchTarget> watch_targets(const QList<RepoResult>& results);

// Reads `git ls-remote`'s answer as it comes and keeps only the hash of the line whose ref is exactly
// `ref` (git's pattern also lists "refs/heads/x/refs/heads/main" for "refs/heads/main"): the memory it
// takes stays the same whatever the answer's size.
class ExactRefReader {
  public:
    explicit ExactRefReader(const QString& ref);
    void feed(const QByteArray& chunk);
    // The hash of that ref; empty when the answer does not name it.
    QString hash() const;

  private:
    std::optional<QString> hash_in(const QByteArray& line) const;
    void end_line();

    QByteArray ref_;
    QByteArray line_;       // the line so far, while it can still be the ref's
    bool too_long_ = false; // the line so far is longer than any line of that ref
    QString hash_;
};

// One round: `git ls-remote origin refs/heads/<branch>` for each target, `simultaneous` at a time, in the
// targets' order. The question writes nothing in the repository, so it never takes a lock that the
// user's own git needs; it opens no password dialog (git gets only the answers kept for the session)
// and writes no record (a round every few minutes would
// fill the log).
// With servers, a server that does not answer or refuses the connection is not asked again in the
// round: its other targets fail at once with the same words.
QList<WatchAnswer> ask_remotes(const QList<WatchTarget>& targets, int simultaneous,
                               int timeout_ms = GIT_TIMEOUT_MS, DownServers* servers = nullptr);

} // namespace vh
