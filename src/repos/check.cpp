#include "check.h"

#include "compare.h"
#include "core/askpass.h"
#include "core/git_dirs.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/redact.h"
#include "core/shown_text.h"
#include "explain.h"
#include "lfs.h"
#include "trust.h"

#include <QFile>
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

namespace {

// The text after the first n spaces of an entry (its path: it may hold spaces itself).
QStringView after_fields(QStringView entry, int n) {
    qsizetype at = 0;
    for (int i = 0; i < n && at >= 0; ++i) {
        at = entry.indexOf(u' ', at);
        if (at >= 0) ++at;
    }
    return at < 0 ? QStringView() : entry.mid(at);
}

// An entry's change against HEAD from its two status letters (index, then working tree), as "git
// diff --name-status HEAD" codes it; none when the file is as in HEAD (added, then deleted again).
std::optional<QString> code_against_head(QChar index, QChar tree, QStringView score) {
    if (index == u'A') return tree == u'D' ? std::nullopt : std::optional<QString>(QStringLiteral("A"));
    if (index == u'D' || tree == u'D') return QStringLiteral("D");
    if (index == u'R' || index == u'C') return score.toString();
    if (index == u'T' || tree == u'T') return QStringLiteral("T");
    return QStringLiteral("M");
}

// A rename's "R<score>" field, after the eight before it.
QStringView score_of(QStringView entry) {
    const QStringView rest = after_fields(entry, 8);
    return rest.left(rest.indexOf(u' '));
}

} // namespace

LocalStatus parse_status(const QString& output) {
    LocalStatus status;
    const QList<QStringView> entries = QStringView(output).split(u'\0');
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QStringView entry = entries[i];
        if (entry.startsWith(u"# stash ")) {
            status.stashes = entry.mid(8).toLongLong();
        } else if (entry.startsWith(u"? ")) {
            status.untracked << entry.mid(2).toString();
        } else if ((entry.startsWith(u"1 ") || entry.startsWith(u"2 ") || entry.startsWith(u"u ")) &&
                   entry.size() > 4) {
            const bool renamed = entry[0] == u'2';
            const bool unmerged = entry[0] == u'u';
            const QStringView path = after_fields(entry, renamed ? 9 : unmerged ? 10 : 8);
            // A submodule is no edit of the repository's own: the update brings it to its commit, and
            // edits inside it are git's to keep there.
            const QStringView submodule = after_fields(entry, 2).left(4);
            if (submodule.startsWith(u'S')) {
                if (submodule.size() == 4 && submodule[1] == u'C')
                    status.submodules_off_commit << path.toString();
                continue;
            }
            QString file = path.toString();
            if (renamed && i + 1 < entries.size()) file = entries[++i].toString() + u'\t' + file;
            if (unmerged) {
                if (!path.isEmpty()) status.conflicts << file;
                continue;
            }
            const std::optional<QString> code = code_against_head(entry[2], entry[3], score_of(entry));
            if (!code || path.isEmpty()) continue;
            const ChangeKind kind = change_kind(*code);
            status.changes.append(FileChange{status_text(kind, *code, ChangeSide::Local), file, kind});
        }
    }
    return status;
}

QStringList missing_submodules(const QString& folder) {
    QFile listed(folder + QStringLiteral("/.gitmodules"));
    if (!QFileInfo(listed.fileName()).isFile() || !listed.open(QIODevice::ReadOnly)) return {};
    QStringList missing;
    for (const QString& line : QString::fromUtf8(listed.read(1024 * 1024)).split(u'\n')) {
        const QString trimmed = line.trimmed();
        const qsizetype equals = trimmed.indexOf(u'=');
        if (equals < 0 || trimmed.left(equals).trimmed() != QLatin1String("path")) continue;
        const QString path = trimmed.mid(equals + 1).trimmed();
        if (!path.isEmpty() && !QFileInfo::exists(folder + u'/' + path + QStringLiteral("/.git")))
            missing << path;
    }
    return missing;
}

namespace {

// An operation git keeps files for while it waits for the user, and the commands that end it.
struct Operation {
    const char* name;
    const char* finish;
    const char* cancel;
};
constexpr Operation REBASE{"Rebase en cours", "git rebase --continue", "git rebase --abort"};
constexpr Operation AM{"Application de patchs en cours (git am)", "git am --continue", "git am --abort"};
constexpr Operation MERGE{"Fusion en cours", "git commit", "git merge --abort"};
constexpr Operation CHERRY_PICK{"Cherry-pick en cours", "git cherry-pick --continue",
                                "git cherry-pick --abort"};
constexpr Operation REVERT{"Revert en cours", "git revert --continue", "git revert --abort"};
constexpr const Operation* OPERATIONS[] = {&REBASE, &AM, &MERGE, &CHERRY_PICK, &REVERT};

const Operation* operation_named(const QString& name) {
    for (const Operation* operation : OPERATIONS)
        if (name == QLatin1String(operation->name)) return operation;
    return nullptr;
}

} // namespace

QString operation_in_progress(const QString& git_dir) {
    const auto there = [&](const char* name) {
        return QFileInfo::exists(git_dir + u'/' + QLatin1String(name));
    };
    if (there("rebase-merge") || there("rebase-apply/rebasing")) return QLatin1String(REBASE.name);
    if (there("rebase-apply")) return QLatin1String(AM.name);
    if (there("MERGE_HEAD")) return QLatin1String(MERGE.name);
    if (there("CHERRY_PICK_HEAD")) return QLatin1String(CHERRY_PICK.name);
    if (there("REVERT_HEAD")) return QLatin1String(REVERT.name);
    return {};
}

namespace {

// At most this many names in a line; the rest counted.
constexpr qsizetype NAMES_SHOWN = 5;

QString names_of(const QStringList& list) {
    QString text = escape_invisible(list.mid(0, NAMES_SHOWN).join(QStringLiteral(", ")));
    if (const qsizetype rest = list.size() - NAMES_SHOWN; rest > 0)
        text += rest == 1 ? QStringLiteral(" et 1 autre") : QStringLiteral(" et %1 autres").arg(rest);
    return text;
}

} // namespace

QStringList work_lines(const WorkInProgress& work) {
    QStringList lines;
    if (const Operation* operation = operation_named(work.operation))
        lines << QStringLiteral("%1 : a terminer (%2) ou annuler (%3) avant la mise a jour.")
                     .arg(work.operation, QLatin1String(operation->finish), QLatin1String(operation->cancel));
    else if (!work.operation.isEmpty())
        lines << work.operation + QStringLiteral(" : a terminer ou annuler avant la mise a jour.");
    if (!work.conflicts.isEmpty())
        lines << QStringLiteral("Conflits non resolus dans : %1. Resolvez-les (puis git add), ou annulez "
                                "l'operation, avant la mise a jour.")
                     .arg(names_of(work.conflicts));
    if (work.lfs_missing)
        lines << QStringLiteral("Ce depot range des fichiers avec Git LFS : installez git-lfs (puis git lfs "
                                "install), puis git lfs pull dans ce dossier, pour recevoir leur contenu.");
    if (work.stashes > 0)
        lines << (work.stashes == 1
                      ? QStringLiteral("1 modification mise de cote (stash)")
                      : QStringLiteral("%1 modifications mises de cote (stash)").arg(work.stashes));
    if (!work.untracked_in_the_way.isEmpty())
        lines << QStringLiteral("Fichiers non suivis que les commits entrants ecraseraient : %1")
                     .arg(names_of(work.untracked_in_the_way));
    if (!work.submodules_off_commit.isEmpty())
        lines << QStringLiteral("Sous-modules pas a leur commit : %1")
                     .arg(names_of(work.submodules_off_commit));
    return lines;
}

std::optional<QString> work_under_way_now(const QString& local_path, int timeout_ms) {
    WorkInProgress work;
    if (const std::optional<GitDirs> dirs = read_git_dirs(local_path))
        work.operation = operation_in_progress(dirs->git_dir);
    // Plumbing, no lock taken: the entries git left unmerged.
    const GitResult unmerged =
        run_git({"ls-files", "-u", "-z"}, {.cwd = local_path, .timeout_ms = timeout_ms});
    if (!unmerged.ok()) return QStringLiteral("Impossible de lire l'etat du depot : %1").arg(unmerged.err);
    for (QStringView entry : QStringView(unmerged.out).split(u'\0', Qt::SkipEmptyParts)) {
        const QString file = entry.mid(entry.indexOf(u'\t') + 1).toString();
        if (!work.conflicts.contains(file)) work.conflicts << file;
    }
    if (work.operation.isEmpty() && work.conflicts.isEmpty()) return std::nullopt;
    return work_lines({.operation = work.operation, .conflicts = work.conflicts}).join(u' ');
}

QStringList untracked_in_the_way(const QStringList& untracked, const QList<FileChange>& incoming) {
    QStringList in_the_way;
    for (const FileChange& change : incoming) {
        const QString written = change.file.section(u'\t', -1); // a rename writes its new name
        for (const QString& path : untracked)
            if ((path == written || (path.endsWith(u'/') && written.startsWith(path))) &&
                !in_the_way.contains(written))
                in_the_way << written;
    }
    return in_the_way;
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

// What the remote branch brings: its commits, the local ones it lacks, the files it changes. A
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
    // The local commits the server lacks matter only beside incoming ones: the branch has diverged.
    if (!res.commits.isEmpty()) {
        const GitResult local =
            git({"log", "--oneline", "--format=%h|%an|%ar|%s", remote_ref + QStringLiteral("..HEAD")});
        if (!local.ok()) {
            res.error = QStringLiteral("Impossible de lire les commits locaux : %1").arg(local.err);
            return;
        }
        res.local_commits = parse_commit_lines(local.out);
    }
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

namespace {

// The folder before git: a share or a drive that is not there, a folder to clone or one that cannot be
// a working copy. False when the check ends there.
bool is_working_copy(RepoResult& res) {
    if (const QString absent_root = missing_root(res.local_path); !absent_root.isEmpty()) {
        res.error = unreachable_root_text(absent_root);
        return false;
    }
    res.folder_there = QFileInfo(res.local_path).isDir();
    // A .git file is a working copy too (git worktree add, submodules).
    const QFileInfo dot_git(res.local_path + QStringLiteral("/.git"));
    if (dot_git.exists() || dot_git.isSymLink()) return true;
    res.error = folder_without_git(res.local_path);
    res.needs_clone = !res.error;
    return false;
}

// The fetch and the comparison with origin, unless its server is down in this round; what failed on
// the card (and told to the down-server memory). None when the check ends there.
std::optional<BranchComparison> compare_step(RepoResult& res, const RepoTrust& trust,
                                             const CommandLimits& limits, DownServers* servers) {
    const QString remote = url_from(trust.origin_url, res.local_path);
    if (const std::optional<QString> down = servers ? servers->failure(remote) : std::nullopt) {
        res.error = *down;
        return std::nullopt;
    }
    BranchComparison compared =
        compare_with_origin(res.local_path, limits, fetch_source(trust.origin_url, res.local_path));
    res.branch = compared.branch;
    // Git saw another account's where the reading did not (Windows' groups, a sudo user).
    if (const std::optional<ForeignCopy> foreign =
            foreign_from_refusal(res.local_path, compared.fetch_error)) {
        res.error = foreign_copy_text(*foreign);
        res.safe_directory = foreign->safe_directory;
        return std::nullopt;
    }
    res.work.operation = operation_in_progress(trust.git_dir);
    res.error = comparison_failure(compared);
    if (compared.failure == BranchComparison::Failure::Fetch) {
        if (servers) servers->report(remote, compared.fetch_error, *res.error);
        // No repository there: the card names the address to check, under the advice.
        res.error = with_origin_address(*res.error, compared.fetch_error, trust.origin_url);
    }
    // A rebase detaches HEAD while it runs: the card says which operation waits.
    if (compared.failure == BranchComparison::Failure::Detached && !res.work.operation.isEmpty())
        res.error = work_lines({.operation = res.work.operation}).value(0);
    if (res.error) return std::nullopt;
    res.local_hash = compared.local.left(8);
    res.remote_hash = compared.remote.left(8);
    return compared;
}

// The working copy's own state (edits, conflicts, stash, submodules, LFS) from one command that takes
// no lock the user's own git may need (no index refresh written), then what the remote brings.
void read_local_state(RepoResult& res, const BranchComparison& compared, int timeout_ms) {
    const GitResult local = run_git({"--no-optional-locks", "status", "--porcelain=v2", "--show-stash", "-z"},
                                    {.cwd = res.local_path, .timeout_ms = timeout_ms});
    if (!local.ok()) {
        res.error = QStringLiteral("Impossible de lire les fichiers locaux : %1").arg(local.err);
        return;
    }
    const LocalStatus status = parse_status(local.out);
    res.local_changes = status.changes;
    res.work.stashes = status.stashes;
    res.work.conflicts = status.conflicts;
    res.work.submodules_off_commit = status.submodules_off_commit + missing_submodules(res.local_path);
    res.work.lfs_missing = uses_git_lfs(res.local_path) && !git_lfs_ready();
    if (compared.same()) return;
    read_incoming(res.local_path, compared.remote_ref, timeout_ms, res);
    res.work.untracked_in_the_way = untracked_in_the_way(status.untracked, res.files);
}

} // namespace

RepoResult check_repo(const RepoEntry& repo, const CommandLimits& limits, DownServers* servers) {
    const QString prefix = repo_prefix(repo.name);
    const ForRepository asking(repo.name);
    RepoResult res{.name = repo.name,
                   .url = repo.url,
                   .local_path = resolve_relative(repo.path),
                   .relative_path = repo.path};
    log.info(prefix + QStringLiteral("Verification - %1 -> %2").arg(mask_password(repo.url), res.local_path));
    if (!is_working_copy(res)) return res;
    // Git's own ownership rule, read before anything of the repository's own can run: another
    // account's working copy waits for the user's trust.
    const RepoTrust trust = examine_repository(res.local_path, limits.timeout_ms);
    if (const Outcome usable = trust.usable(); !usable.ok()) {
        res.error = usable.error();
        if (trust.foreign) res.safe_directory = trust.foreign->safe_directory;
        return res;
    }
    const std::optional<BranchComparison> compared = compare_step(res, trust, limits, servers);
    if (!compared) return res;
    read_local_state(res, *compared, limits.timeout_ms);
    if (res.error || !compared->same()) return res;
    if (res.local_changes.isEmpty() && res.work.submodules_off_commit.isEmpty()) {
        res.up_to_date = true;
        log.info(prefix + QStringLiteral("A jour (%1)").arg(res.local_hash));
    } else {
        log.info(prefix +
                 QStringLiteral("%1 fichier(s) locaux modifies/supprimes").arg(res.local_changes.size()));
    }
    return res;
}

} // namespace vh
