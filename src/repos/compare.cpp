#include "compare.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace vh {

namespace {

const QString HEADS = QStringLiteral("refs/heads/");

// A name git itself would accept for a branch, as far as a quick look tells (git-check-ref-format);
// anything doubtful goes to git. ".invalid" is what a HEAD file says when refs are stored elsewhere.
bool plain_branch_name(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".invalid") || name.startsWith(u'-') ||
        name.startsWith(u'.') || name.endsWith(u'/') || name.endsWith(QLatin1String(".lock")) ||
        name.contains(QLatin1String("..")) || name.contains(QLatin1String("@{")) ||
        name.contains(QLatin1String("//")))
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c.unicode() <= 0x20 || c.unicode() == 0x7f || QStringLiteral("~^:?*[\\").contains(c);
    });
}

} // namespace

CurrentBranch current_branch(const QString& folder, int timeout_ms) {
    // The usual .git folder says it in its HEAD file ("ref: refs/heads/main", or a commit's hash when
    // detached): read without a git process, which every repository of every check would pay. Anything
    // else (a .git file, refs stored elsewhere, an odd HEAD) is git's to tell.
    QFile head_file(folder + QStringLiteral("/.git/HEAD"));
    if (QFileInfo(folder + QStringLiteral("/.git")).isDir() && head_file.open(QIODevice::ReadOnly)) {
        const QString head = QString::fromUtf8(head_file.read(4096)).trimmed();
        const QString name =
            head.startsWith(QLatin1String("ref: ") + HEADS) ? head.mid(5 + HEADS.size()) : QString();
        if (plain_branch_name(name)) return {CurrentBranch::State::Branch, name};
        if ((head.size() == 40 || head.size() == 64) && std::all_of(head.begin(), head.end(), [](QChar c) {
                return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
            }))
            return {CurrentBranch::State::Detached, {}};
    }
    // --quiet: a detached HEAD is git's exit code 1 and no message; anything else that fails is 128, and
    // a git that did not run to its end (a time-out) says nothing about HEAD.
    const GitResult head =
        run_git({"symbolic-ref", "--quiet", "HEAD"}, {.cwd = folder, .timeout_ms = timeout_ms});
    if (head.end == GitEnd::Failed && head.code == 1 && head.out.isEmpty())
        return {CurrentBranch::State::Detached, {}};
    if (!head.ok() || !head.out.startsWith(HEADS) || head.out.size() == HEADS.size()) return {};
    return {CurrentBranch::State::Branch, head.out.mid(HEADS.size())};
}

QString tracking_ref(const QString& branch) {
    return QStringLiteral("refs/remotes/origin/") + branch;
}

QString tracking_name(const QString& branch) {
    return QStringLiteral("origin/") + branch;
}

QStringList fetch_branch_args(const QString& branch, const QStringList& options) {
    return QStringList{"fetch"} + options +
           QStringList{"origin", QStringLiteral("+%1%2:%3").arg(HEADS, branch, tracking_ref(branch))};
}

BranchComparison compare_with_origin(const QString& folder, const CommandLimits& limits,
                                     const FetchSource& source) {
    const auto git = [&](const QStringList& args) {
        return run_git(args, {.cwd = folder, .timeout_ms = limits.timeout_ms});
    };
    BranchComparison c;

    const CurrentBranch head = current_branch(folder, limits.timeout_ms);
    if (head.state != CurrentBranch::State::Branch) {
        c.failure = head.state == CurrentBranch::State::Detached ? BranchComparison::Failure::Detached
                                                                 : BranchComparison::Failure::Branch;
        return c;
    }
    c.branch = head.name;
    c.remote_ref = tracking_ref(c.branch);
    c.remote_name = tracking_name(c.branch);

    // Every branch of origin, as "fetch origin" brings them, but by their full names: a branch that
    // origin lacks is then told as such after the fetch, not as a failed fetch.
    // --progress: a fetch still receiving data is never taken for a hung one (the limit counts from
    // git's last report). --no-tags: the server lists no tag (thousands of build tags would come with
    // every check); tags come with an update, as git's own pull brings them; so do submodules.
    const GitResult fetch =
        run_git(QStringList{"fetch", "--progress", "--no-tags", "--no-recurse-submodules"} + source.options +
                    QStringList{"origin", QStringLiteral("+refs/heads/*:refs/remotes/origin/*")},
                limits.transfer(folder, source.url));
    // A branch without a commit yet has nothing to compare: told before the fetch's failure, which
    // would not say what is wrong here.
    if (!fetch.ok() && !git({"rev-parse", "--verify", "--quiet", "HEAD"}).ok()) {
        c = {};
        c.failure = BranchComparison::Failure::Branch;
        c.fetch_error = fetch.err; // git's refusal of the repository, for one
        return c;
    }
    if (!fetch.ok()) {
        c.failure = BranchComparison::Failure::Fetch;
        c.fetch_error = fetch.err;
        return c;
    }
    // Both hashes from one command. --revs-only leaves out what is not a commit (a missing branch, a
    // file of that name) instead of printing it as it is.
    const GitResult both = git({"rev-parse", "--revs-only", "HEAD", c.remote_ref});
    const QStringList hashes = both.out.split(u'\n', Qt::SkipEmptyParts);
    if (both.ok() && hashes.size() == 2) {
        c.local = hashes[0];
        c.remote = hashes[1];
    } else if (!git({"rev-parse", "--verify", "--quiet", "HEAD"}).ok()) {
        c.failure = BranchComparison::Failure::Branch; // no commit yet, whatever the fetch said
    } else {
        c.failure = BranchComparison::Failure::RemoteBranch;
    }
    return c;
}

} // namespace vh
