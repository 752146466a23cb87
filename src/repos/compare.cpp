#include "compare.h"

namespace vh {

BranchComparison compare_with_origin(const QString& folder, int timeout_ms) {
    const auto git = [&](const QStringList& args) { return run_git(args, folder, timeout_ms); };
    BranchComparison c;

    const GitResult fetch = git({"fetch", "origin"});
    // The usual branch, which tracks its namesake on origin, gives its name and both hashes in one
    // command: a git command less for every repository. --abbrev-ref shortens a name only as far as it
    // stays unambiguous, so an upstream shown as "origin/<branch>" is the very ref that name leads to,
    // and the hashes are those the commands below would read.
    GitResult tracked;
    if (fetch.code == 0)
        tracked = git({"rev-parse", "--revs-only", "HEAD", "HEAD@{upstream}", "--abbrev-ref", "HEAD",
                       "HEAD@{upstream}"});
    const QStringList names = tracked.out.split(u'\n', Qt::SkipEmptyParts);
    const bool tracks_namesake =
        tracked.code == 0 && names.size() == 4 && names[3] == QStringLiteral("origin/") + names[2];
    if (tracks_namesake) {
        c.branch = names[2];
    } else {
        // Without git (code -1) the fetch has already said so, once: the branch cannot be read either.
        const GitResult branch = fetch.code == -1 ? fetch : git({"rev-parse", "--abbrev-ref", "HEAD"});
        if (branch.code != 0) {
            c.failure = BranchComparison::Failure::Branch;
            return c;
        }
        c.branch = branch.out;
    }
    c.remote_ref = QStringLiteral("origin/") + c.branch;

    if (fetch.code != 0) {
        c.failure = BranchComparison::Failure::Fetch;
        c.fetch_error = fetch.err;
        return c;
    }
    if (tracks_namesake) {
        c.local = names[0];
        c.remote = names[1];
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
