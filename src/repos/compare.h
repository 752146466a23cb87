#pragma once

#include "command_limits.h"
#include "core/git.h"

namespace vh {

// Where a fetch reads: origin's url (the password server and the ssh settings of the command follow
// it) and the options reading it needs (see remote_folder_options).
struct FetchSource {
    QString url;
    QStringList options;
};

// The branch HEAD is on, read from HEAD itself (never a short name that a tag could shadow).
struct CurrentBranch {
    enum class State { Branch, Detached, Unreadable };
    State state = State::Unreadable;
    QString name; // "main", without "refs/heads/"
};
CurrentBranch current_branch(const QString& folder, int timeout_ms = GIT_TIMEOUT_MS);

// The remote-tracking ref of a branch, named in full so that no tag or other ref of the same short
// name can stand in for it, and the short form the user reads.
QString tracking_ref(const QString& branch);
QString tracking_name(const QString& branch);

// The fetch of exactly origin's branch into its remote-tracking ref, with options before the remote.
QStringList fetch_branch_args(const QString& branch, const QStringList& options = {});

// A working copy's branch against its counterpart on origin, after a fetch.
struct BranchComparison {
    enum class Failure { None, Branch, Detached, Fetch, RemoteBranch };
    Failure failure = Failure::None;
    QString fetch_error; // git's text when the fetch failed (also under Branch, when it did)
    QString branch;
    QString remote_ref;  // "refs/remotes/origin/<branch>", for git
    QString remote_name; // "origin/<branch>", for the user
    QString local;       // full hashes
    QString remote;

    bool ok() const { return failure == Failure::None; }
    bool same() const { return ok() && local == remote; }
};

// Reads the current branch (a detached HEAD stops there, before the remote is contacted), fetches
// origin's branches (from source), then reads HEAD and
// refs/remotes/origin/<branch>. Stops at the first failure.
BranchComparison compare_with_origin(const QString& folder, const CommandLimits& limits = {},
                                     const FetchSource& source = {});

inline const QString DETACHED_HEAD_TEXT = QStringLiteral(
    "HEAD detachee : aucune branche a mettre a jour (git switch <branche> pour reprendre le suivi).");

} // namespace vh
