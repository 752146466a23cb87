#include "check.h"

#include "compare.h"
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
    return CommitInfo{line.left(a).toString(), line.mid(a + 1, b - a - 1).toString(),
                      line.mid(b + 1, c - b - 1).toString(), kept};
}

QList<CommitInfo> parse_commit_lines(const QString& output) {
    QList<CommitInfo> commits;
    for (QStringView line : QStringView(output).split(u'\n', Qt::SkipEmptyParts))
        if (auto commit = parse_commit_line(line)) commits.append(std::move(*commit));
    return commits;
}

RepoResult check_repo(const RepoEntry& repo, int timeout_ms) {
    const QString local_path = resolve_relative(repo.path);
    const QString prefix = repo_prefix(repo.name);
    log.info(prefix + QStringLiteral("Verification - %1 -> %2").arg(mask_password(repo.url), local_path));

    RepoResult res;
    res.name = repo.name;
    res.url = repo.url;
    res.local_path = local_path;
    res.relative_path = repo.path;

    const QString absent_root = missing_root(local_path);
    if (!absent_root.isEmpty()) {
        res.error = unreachable_root_text(absent_root);
        return res;
    }
    const QFileInfo folder(local_path);
    // A .git file is a working copy too (git worktree add, submodules).
    const QFileInfo dot_git(local_path + QStringLiteral("/.git"));
    if (!dot_git.exists() && !dot_git.isSymLink()) {
        if (folder.isSymLink() && !folder.exists())
            res.error = QStringLiteral("Le chemin est un lien qui ne mene a aucun dossier.");
        else if (folder.exists() && !folder.isDir())
            res.error = QStringLiteral("Le chemin existe mais n'est pas un dossier.");
        else if (folder.isDir() && !(folder.isReadable() && folder.isExecutable()))
            res.error = QStringLiteral("Le dossier existe mais n'est pas lisible.");
        else if (folder.isDir() && !is_empty_folder(local_path))
            res.error = QStringLiteral("Le dossier existe mais n'est pas un depot git.");
        else
            res.needs_clone = true;
        return res;
    }
    // Another account's repository is read before anything of its own can run, and left alone when
    // its configuration could.
    const RepoTrust trust = examine_repository(local_path, timeout_ms);
    if (!trust.usable()) {
        res.error = trust.refusal_text(local_path);
        return res;
    }
    const BranchComparison compared =
        compare_with_origin(local_path, timeout_ms, remote_folder_options(trust.origin_url, local_path));
    res.branch = compared.branch;
    switch (compared.failure) {
    case BranchComparison::Failure::Branch:
        res.error = QStringLiteral("Impossible de lire la branche courante.");
        return res;
    case BranchComparison::Failure::Detached:
        res.error = DETACHED_HEAD_TEXT;
        return res;
    case BranchComparison::Failure::Fetch:
        res.error = with_explanation(QStringLiteral("Erreur fetch : %1").arg(compared.fetch_error));
        return res;
    case BranchComparison::Failure::LocalCommit:
        res.error = QStringLiteral("Impossible de lire le commit local.");
        return res;
    case BranchComparison::Failure::RemoteBranch:
        res.error = QStringLiteral("Impossible de trouver %1.").arg(compared.remote_name);
        return res;
    case BranchComparison::Failure::None:
        break;
    }
    res.local_hash = compared.local.left(8);
    res.remote_hash = compared.remote.left(8);

    const auto git = [&](const QStringList& args) { return run_git(args, local_path, timeout_ms); };
    // A command that fails here is an error, never an empty list: an empty list would read as "up
    // to date" or as nothing to pull.
    const GitResult local_diff = git({"diff", "--name-status", "-z", "HEAD"});
    if (local_diff.code != 0) {
        res.error = QStringLiteral("Impossible de lire les fichiers locaux : %1").arg(local_diff.err);
        return res;
    }
    res.local_changes = parse_name_status(local_diff.out, ChangeSide::Local);

    if (compared.same()) {
        if (res.local_changes.isEmpty()) {
            res.up_to_date = true;
            log.info(prefix + QStringLiteral("A jour (%1)").arg(res.local_hash));
        } else {
            log.info(prefix +
                     QStringLiteral("%1 fichier(s) locaux modifies/supprimes").arg(res.local_changes.size()));
        }
        return res;
    }

    const GitResult commits =
        git({"log", "--oneline", "--format=%h|%an|%ar|%s", QStringLiteral("HEAD..") + compared.remote_ref});
    if (commits.code != 0) {
        res.error = QStringLiteral("Impossible de lire les commits distants : %1").arg(commits.err);
        return res;
    }
    res.commits = parse_commit_lines(commits.out);
    const GitResult ahead = git({"rev-list", "--count", compared.remote_ref + QStringLiteral("..HEAD")});
    if (ahead.code != 0) {
        res.error = QStringLiteral("Impossible de compter les commits locaux : %1").arg(ahead.err);
        return res;
    }
    res.ahead = ahead.out.toLongLong();
    // Three dots: only what the incoming commits change since the common ancestor. With two, a local
    // commit not yet pushed would show up as a file the remote deletes.
    const GitResult files =
        git({"diff", "--name-status", "-z", QStringLiteral("HEAD...") + compared.remote_ref});
    if (files.code != 0) {
        res.error = QStringLiteral("Impossible de lire les fichiers distants : %1").arg(files.err);
        return res;
    }
    res.files = parse_name_status(files.out, ChangeSide::Remote);
    return res;
}

} // namespace vh
