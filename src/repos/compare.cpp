#include "compare.h"

namespace vh {

BranchComparison compare_with_origin(const QString& folder, int timeout_ms) {
    const auto git = [&](const QStringList& args) { return run_git(args, folder, timeout_ms); };
    BranchComparison c;

    const GitResult branch = git({"rev-parse", "--abbrev-ref", "HEAD"});
    if (branch.code != 0) {
        c.failure = BranchComparison::Failure::Branch;
        return c;
    }
    c.branch = branch.out;
    c.remote_ref = QStringLiteral("origin/") + c.branch;

    const GitResult fetch = git({"fetch", "origin"});
    if (fetch.code != 0) {
        c.failure = BranchComparison::Failure::Fetch;
        c.fetch_error = fetch.err;
        return c;
    }
    const GitResult local = git({"rev-parse", "HEAD"});
    const GitResult remote = git({"rev-parse", c.remote_ref});
    if (local.code != 0)
        c.failure = BranchComparison::Failure::LocalCommit;
    else if (remote.code != 0)
        c.failure = BranchComparison::Failure::RemoteBranch;
    else {
        c.local = local.out;
        c.remote = remote.out;
    }
    return c;
}

} // namespace vh
