#pragma once

#include "core/git.h"

namespace vh {

// A working copy's branch against its counterpart on origin, after a fetch.
struct BranchComparison {
    enum class Failure { None, Branch, Fetch, LocalCommit, RemoteBranch };
    Failure failure = Failure::None;
    QString fetch_error; // git's text when the fetch failed
    QString branch;
    QString remote_ref; // "origin/<branch>"
    QString local;      // full hashes
    QString remote;

    bool ok() const { return failure == Failure::None; }
    bool same() const { return ok() && local == remote; }
};

// Fetches origin, then reads the current branch, HEAD and origin/<branch>. Stops at the first failure;
// a branch that cannot be read is told before a failed fetch.
BranchComparison compare_with_origin(const QString& folder, int timeout_ms = GIT_TIMEOUT_MS);

} // namespace vh
