#pragma once

#include "core/git.h"
#include "core/outcome.h"
#include "repo_result.h"

namespace vh {

// A repository the watch asks about: where it is, its branch, and the first characters of the commit
// that origin/<branch> was at when the last check saw it.
struct WatchTarget {
    QString name;
    QString local_path;
    QString branch;
    QString remote_hash;
};

// What its remote answered: whether the branch is no longer where the last check saw it, or why the
// question failed.
using WatchAnswer = Expected<bool>;

// The repositories of a check that the watch follows: up to date or with an update available.
QList<WatchTarget> watch_targets(const QList<RepoResult>& results);

// One round: `git ls-remote origin refs/heads/<branch>` for each target, `simultaneous` at a time, in the
// targets' order. The question writes nothing in the repository, so it never takes a lock that the
// user's own git needs; it asks for no password and writes no record (a round every few minutes would
// fill the log).
QList<WatchAnswer> ask_remotes(const QList<WatchTarget>& targets, int simultaneous,
                               int timeout_ms = GIT_TIMEOUT_MS);

} // namespace vh
