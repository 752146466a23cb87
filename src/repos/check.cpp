#include "check.h"

#include "compare.h"
#include "core/askpass.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/redact.h"
#include "explain.h"
#include "trust.h"

#include <QFileInfo>

namespace vh {

namespace {

QString status_text(ChangeKind kind, const QString& code, ChangeSide side) {
    if (side == ChangeSide::Remote) {
        switch (kind) {
        case ChangeKind::Added:
            return QStringLiteral("Ajoute");
        case ChangeKind::Modified:
            return QStringLiteral("Modifie");
        case ChangeKind::Deleted:
            return QStringLiteral("Supprime");
        case ChangeKind::Renamed:
            return QStringLiteral("Renomme");
        case ChangeKind::Other:
            break;
        }
    } else {
        if (kind == ChangeKind::Modified) return QStringLiteral("Modifie localement");
        if (kind == ChangeKind::Deleted) return QStringLiteral("Supprime localement");
    }
    return code;
}

} // namespace

ChangeKind change_kind(QStringView code) {
    const QChar first = code.isEmpty() ? QChar() : code.front();
    if (first == u'A') return ChangeKind::Added;
    if (first == u'M') return ChangeKind::Modified;
    if (first == u'D') return ChangeKind::Deleted;
    if (first == u'R') return ChangeKind::Renamed;
    return ChangeKind::Other;
}

QList<FileChange> parse_name_status(const QString& output, ChangeSide side) {
    QList<FileChange> changes;
    QList<QStringView> fields = QStringView(output).split(u'\0');
    if (!fields.isEmpty() && fields.last().isEmpty()) fields.removeLast(); // after the last NUL
    qsizetype i = 0;
    while (i < fields.size()) {
        const QString code = fields[i++].trimmed().toString();
        if (code.isEmpty()) continue;
        // Renames and copies name the old path, then the new one.
        const qsizetype paths = code.front() == u'R' || code.front() == u'C' ? 2 : 1;
        if (i + paths > fields.size()) break;
        QString file = fields[i].toString();
        if (paths == 2) file += u'\t' + fields[i + 1].toString();
        i += paths;
        const ChangeKind kind = change_kind(code);
        changes.append(FileChange{status_text(kind, code, side), file, kind});
    }
    return changes;
}

std::optional<CommitInfo> parse_commit_line(QStringView line) {
    const qsizetype a = line.indexOf(u'|');
    const qsizetype b = a < 0 ? -1 : line.indexOf(u'|', a + 1);
    const qsizetype c = b < 0 ? -1 : line.indexOf(u'|', b + 1);
    if (c < 0) return std::nullopt;
    // Only the start of a subject is ever shown: a megabyte-long one is kept short from the start.
    QStringView message = line.mid(c + 1);
    QString kept = message.left(MAX_SUBJECT_CHARS).toString();
    if (message.size() > MAX_SUBJECT_CHARS) kept += QStringLiteral("...");
    return CommitInfo{line.left(a).toString(), kept}; // the author and the date are not shown
}

QList<CommitInfo> parse_commit_lines(const QString& output) {
    QList<CommitInfo> commits;
    for (QStringView line : QStringView(output).split(u'\n', Qt::SkipEmptyParts))
        if (auto commit = parse_commit_line(line)) commits.append(std::move(*commit));
    return commits;
}

namespace {

// A folder without a .git: to clone when it is absent or empty; else why it cannot be a working copy.
std::optional<QString> folder_without_git(const QString& local_path) {
    const QFileInfo folder(local_path);
    if (folder.isSymLink() && !folder.exists())
        return QStringLiteral("Le chemin est un lien qui ne mene a aucun dossier.");
    if (folder.exists() && !folder.isDir())
        return QStringLiteral("Le chemin existe mais n'est pas un dossier.");
    if (folder.isDir() && !(folder.isReadable() && folder.isExecutable()))
        return QStringLiteral("Le dossier existe mais n'est pas lisible.");
    if (folder.isDir() && !is_empty_folder(local_path))
        return QStringLiteral("Le dossier existe mais n'est pas un depot git.");
    return std::nullopt;
}

// Why the comparison with origin failed, for the card; nothing when it did not.
std::optional<QString> comparison_failure(const BranchComparison& compared) {
    switch (compared.failure) {
    case BranchComparison::Failure::Branch:
        return QStringLiteral("Impossible de lire la branche courante.");
    case BranchComparison::Failure::Detached:
        return DETACHED_HEAD_TEXT;
    case BranchComparison::Failure::Fetch:
        return with_explanation(QStringLiteral("Erreur fetch : %1").arg(compared.fetch_error),
                                Address::Origin);
    case BranchComparison::Failure::RemoteBranch:
        return QStringLiteral("Impossible de trouver %1.").arg(compared.remote_name);
    case BranchComparison::Failure::None:
        break;
    }
    return std::nullopt;
}

// What the remote branch brings: its commits, how many local ones it lacks, the files it changes. A
// command that fails here is an error, never an empty list, which would read as nothing to pull.
void read_incoming(const QString& local_path, const QString& remote_ref, int timeout_ms, RepoResult& res) {
    const auto git = [&](const QStringList& args) {
        return run_git(args, {.cwd = local_path, .timeout_ms = timeout_ms});
    };
    const GitResult commits =
        git({"log", "--oneline", "--format=%h|%an|%ar|%s", QStringLiteral("HEAD..") + remote_ref});
    if (!commits.ok()) {
        res.error = QStringLiteral("Impossible de lire les commits distants : %1").arg(commits.err);
        return;
    }
    res.commits = parse_commit_lines(commits.out);
    const GitResult ahead = git({"rev-list", "--count", remote_ref + QStringLiteral("..HEAD")});
    if (!ahead.ok()) {
        res.error = QStringLiteral("Impossible de compter les commits locaux : %1").arg(ahead.err);
        return;
    }
    res.ahead = ahead.out.toLongLong();
    // Three dots: only what the incoming commits change since the common ancestor. With two, a local
    // commit not yet pushed would show up as a file the remote deletes.
    const GitResult files = git({"diff", "--name-status", "-z", QStringLiteral("HEAD...") + remote_ref});
    if (!files.ok()) {
        res.error = QStringLiteral("Impossible de lire les fichiers distants : %1").arg(files.err);
        return;
    }
    res.files = parse_name_status(files.out, ChangeSide::Remote);
}

} // namespace

RepoResult check_repo(const RepoEntry& repo, const CommandLimits& limits) {
    const int timeout_ms = limits.timeout_ms;
    const QString local_path = resolve_relative(repo.path);
    const QString prefix = repo_prefix(repo.name);
    const ForRepository asking(repo.name);
    log.info(prefix + QStringLiteral("Verification - %1 -> %2").arg(mask_password(repo.url), local_path));

    RepoResult res;
    res.name = repo.name;
    res.url = repo.url;
    res.local_path = local_path;
    res.relative_path = repo.path;

    if (const QString absent_root = missing_root(local_path); !absent_root.isEmpty()) {
        res.error = unreachable_root_text(absent_root);
        return res;
    }
    // A .git file is a working copy too (git worktree add, submodules).
    const QFileInfo dot_git(local_path + QStringLiteral("/.git"));
    if (!dot_git.exists() && !dot_git.isSymLink()) {
        res.error = folder_without_git(local_path);
        res.needs_clone = !res.error;
        return res;
    }
    // Git's own ownership rule, read before anything of the repository's own can run: another
    // account's working copy waits for the user's trust.
    const RepoTrust trust = examine_repository(local_path, timeout_ms);
    if (const Outcome usable = trust.usable(); !usable.ok()) {
        res.error = usable.error();
        if (trust.foreign) res.safe_directory = trust.foreign->safe_directory;
        return res;
    }
    CommandLimits fetch = limits;
    if (fetch.ceiling_ms <= 0) fetch.ceiling_ms = CHECK_FETCH_CEILING_MS; // a check is not a download
    const BranchComparison compared =
        compare_with_origin(local_path, fetch, fetch_source(trust.origin_url, local_path));
    res.branch = compared.branch;
    // Git saw another account's where the reading did not (Windows' groups, a sudo user).
    if (const std::optional<ForeignCopy> foreign = foreign_from_refusal(local_path, compared.fetch_error)) {
        res.error = foreign_copy_text(*foreign);
        res.safe_directory = foreign->safe_directory;
        return res;
    }
    res.error = comparison_failure(compared);
    if (res.error) return res;
    res.local_hash = compared.local.left(8);
    res.remote_hash = compared.remote.left(8);

    const GitResult local_diff =
        run_git({"diff", "--name-status", "-z", "HEAD"}, {.cwd = local_path, .timeout_ms = timeout_ms});
    if (!local_diff.ok()) {
        res.error = QStringLiteral("Impossible de lire les fichiers locaux : %1").arg(local_diff.err);
        return res;
    }
    res.local_changes = parse_name_status(local_diff.out, ChangeSide::Local);
    if (!compared.same()) {
        read_incoming(local_path, compared.remote_ref, timeout_ms, res);
    } else if (res.local_changes.isEmpty()) {
        res.up_to_date = true;
        log.info(prefix + QStringLiteral("A jour (%1)").arg(res.local_hash));
    } else {
        log.info(prefix +
                 QStringLiteral("%1 fichier(s) locaux modifies/supprimes").arg(res.local_changes.size()));
    }
    return res;
}

} // namespace vh
