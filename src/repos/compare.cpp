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
    // Both hashes from one command: a git command less for every repository. --revs-only leaves out
    // what is not a commit (a missing branch, a file of that name) instead of printing it as it is.
    const GitResult both = git({"rev-parse", "--revs-only", "HEAD", c.remote_ref});
    const QStringList hashes = both.out.split(u'\n', Qt::SkipEmptyParts);
    if (both.code == 0 && hashes.size() == 2) {
        c.local = hashes[0];
        c.remote = hashes[1];
    } else if (git({"rev-parse", "--verify", "--quiet", "HEAD"}).code != 0) {
        c.failure = BranchComparison::Failure::LocalCommit;
    } else {
        c.failure = BranchComparison::Failure::RemoteBranch;
    }
    return c;
}

} // namespace vh
