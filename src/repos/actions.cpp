#include "actions.h"

#include "check.h"
#include "compare.h"
#include "core/askpass.h"
#include "core/file_ops.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/redact.h"
#include "trust.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <mutex>
#include <utility>

namespace vh {

namespace {

// Files named in the message of a restore that left changes behind.
constexpr qsizetype LEFT_NAMED = 10;

bool remove_once(const QString& local_path, bool existed_empty) {
    QDir folder(local_path);
    if (!existed_empty) return folder.removeRecursively();
    bool removed = true;
    for (const QFileInfo& entry :
         folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (entry.isDir() && !entry.isSymLink())
            removed = QDir(entry.filePath()).removeRecursively() && removed;
        else
            removed = QFile::remove(entry.filePath()) && removed;
    }
    return removed;
}

// What a failed clone made goes. On Windows a file or folder can stay held for a moment after the git
// that used it has ended (a scanner, a process still closing): tried again a few times.
void remove_clone_leftovers(const QString& local_path, bool existed_empty) {
    constexpr int TRIES = 10;
    constexpr int APART_MS = 200;
    for (int attempt = 1; !remove_once(local_path, existed_empty) && attempt < TRIES; ++attempt)
        QThread::msleep(APART_MS);
}

// The paths being cloned right now: a second clone of one of them would take the first one's folder
// for its own leftovers.
class ClonesUnderway {
  public:
    bool claim(const QString& path) {
        std::lock_guard lock(mutex_);
        if (paths_.contains(path)) return false;
        paths_.insert(path);
        return true;
    }
    void release(const QString& path) {
        std::lock_guard lock(mutex_);
        paths_.remove(path);
    }

  private:
    std::mutex mutex_;
    QSet<QString> paths_;
};

ClonesUnderway clones_underway;

// A clone whose server names as HEAD a branch it does not have (a bare repository made on master while
// the team pushes main) leaves an empty working copy: the server's one branch is checked out; with
// none, or several to choose from, the clone fails and names them.
Outcome check_out_a_branch(const QString& local_path, const CommandLimits& limits) {
    const auto git = [&](const QStringList& args) {
        return run_git(args, {.cwd = local_path, .timeout_ms = limits.timeout_ms});
    };
    if (git({"rev-parse", "--verify", "--quiet", "HEAD"}).ok()) return Outcome::success();
    const GitResult listed = git({"for-each-ref", "--format=%(refname:strip=3)", "refs/remotes/origin/"});
    if (!listed.ok()) return listed.outcome();
    QStringList branches = listed.out.split(u'\n', Qt::SkipEmptyParts);
    branches.removeAll(QStringLiteral("HEAD"));
    if (branches.isEmpty())
        return Outcome::failure(QStringLiteral("Le depot du serveur est vide : aucune branche a recuperer."));
    if (branches.size() > 1)
        return Outcome::failure(
            QStringLiteral(
                "La branche par defaut du serveur n'existe pas, et il en a plusieurs : %1. Demandez a "
                "l'administrateur du serveur de choisir sa branche par defaut (HEAD).")
                .arg(branches.join(QStringLiteral(", "))));
    const QString branch = branches.first();
    log.info(QStringLiteral("Clonage: la branche par defaut du serveur n'existe pas, branche %1 extraite")
                 .arg(branch));
    return run_git(
               {"checkout", "-q", "-b", branch, "--track", QStringLiteral("refs/remotes/origin/") + branch},
               {.cwd = local_path, .timeout_ms = limits.worktree_wait_ms, .at_limit = AtTimeLimit::LetFinish})
        .outcome();
}

} // namespace

Outcome do_clone(const RepoEntry& repo, const CommandLimits& limits,
                 const std::function<void(const CloneProgress&)>& progress) {
    const QString local_path = resolve_relative(repo.path);
    const ForRepository asking(repo.name);
    log.info(QStringLiteral("Clonage: %1 -> %2").arg(mask_password(repo.url), local_path));

    const QString absent_root = missing_root(local_path);
    if (!absent_root.isEmpty()) {
        const QString err = unreachable_root_text(absent_root);
        log.error(QStringLiteral("Clonage echoue: %1").arg(err));
        return Outcome::failure(err);
    }
    const QString key = QDir::cleanPath(QDir::fromNativeSeparators(local_path));
    if (!clones_underway.claim(key)) {
        const QString err = QStringLiteral("Un clonage vers %1 est deja en cours.").arg(local_path);
        log.error(QStringLiteral("Clonage echoue: %1").arg(err));
        return Outcome::failure(err);
    }
    const QFileInfo before(local_path);
    const bool existed = before.exists() || before.isSymLink();
    const bool existed_empty = is_empty_folder(local_path);

    // With "--progress" git reports even without a terminal: the time limit counts from its last
    // report, and each report is followed as it comes.
    CloneProgress last;
    QByteArray tail; // a report cut between two chunks
    const OutputStream follow = [&](const QByteArray& chunk) {
        tail = (tail + chunk).right(256);
        const CloneProgress now = clone_progress(tail);
        // The server's words and git's own counts come from two processes: the server's last count
        // may be written after git has begun receiving. What is told never goes back.
        if (std::pair(now.phase, now.percent) > std::pair(last.phase, last.percent)) progress(last = now);
    };
    // "--": a URL starting with "-" is never read as an option.
    QStringList args{"clone"};
    // A relative path is read from the program folder, as a relative path is, never from the folder the
    // program was started from.
    const QString url = url_from(repo.url, get_exe_dir());
    // From a folder, through upload-pack as from a server (--no-local): the folder only serves objects,
    // whoever owns it, and nothing of it is linked or copied as it is.
    if (const QStringList options = remote_folder_options(url, get_exe_dir()); !options.isEmpty())
        args << QStringLiteral("--no-local") << options;
    args << QStringLiteral("--recurse-submodules") << QStringLiteral("--progress") << QStringLiteral("--")
         << url << local_path;
    GitOptions options = limits.transfer({}, url);
    if (progress) options.on_err = follow;
    Outcome cloned = run_git(args, options).outcome();
    // "Cloning into '...'..." says where, not what went wrong: the card keeps what did.
    if (!cloned.ok()) {
        QStringList lines = cloned.error().split(u'\n');
        lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("Cloning into ")); });
        cloned = Outcome::failure(lines.join(u'\n').trimmed());
    }
    if (cloned.ok()) cloned = check_out_a_branch(local_path, limits); // never an empty working copy
    if (cloned.ok()) {
        log.info(QStringLiteral("Clonage reussi: %1").arg(local_path));
    } else {
        log.error(QStringLiteral("Clonage echoue: %1").arg(cloned.error()));
        if (!existed || existed_empty) remove_clone_leftovers(local_path, existed_empty);
    }
    clones_underway.release(key);
    return cloned;
}

GitResult fast_forward(const QString& folder, const QString& branch, const CommandLimits& limits,
                       RepoCommands repo_commands, const FetchSource& source) {
    GitOptions transfer = limits.transfer(folder, source.url);
    transfer.repo_commands = repo_commands;
    const GitResult fetch =
        run_git(fetch_branch_args(branch, QStringList{"--progress"} + source.options), transfer);
    if (!fetch.ok()) return fetch;
    // The server's address too: its LFS files are downloaded under the same password handling.
    return run_git({"merge", "--ff-only", tracking_ref(branch)}, {.cwd = folder,
                                                                  .timeout_ms = limits.worktree_wait_ms,
                                                                  .at_limit = AtTimeLimit::LetFinish,
                                                                  .repo_commands = repo_commands,
                                                                  .remote = source.url});
}

Outcome update_submodules(const QString& folder, const CommandLimits& limits, const FetchSource& source) {
    GitOptions transfer = limits.transfer(folder, source.url);
    transfer.repo_commands = RepoCommands::IfOwned;
    const GitResult r = run_git({"submodule", "update", "--init", "--recursive", "--progress"}, transfer);
    if (!r.ok()) log.error(QStringLiteral("Sous-modules non mis a jour: %1").arg(r.err));
    return r.outcome();
}

Outcome do_pull(const QString& local_path, const QString& branch, const CommandLimits& limits,
                const FetchSource& source) {
    log.info(QStringLiteral("Pull: %1 (branche %2)").arg(local_path, branch));
    const GitResult r = fast_forward(local_path, branch, limits, RepoCommands::IfOwned, source);
    if (r.ok())
        log.info(QStringLiteral("Pull reussi: %1").arg(local_path));
    else
        log.error(QStringLiteral("Pull echoue: %1").arg(r.err));
    return r.outcome();
}

Expected<KeptEdits> put_aside(const QString& local_path, const QStringList& files, const QString& backup_root,
                              int copy_limit_ms) {
    KeptEdits kept =
        keep_edits(local_path, {.files = files, .root = backup_root, .copy_limit_ms = copy_limit_ms});
    if (!kept.error.isEmpty()) return Expected<KeptEdits>::failure(kept.error);
    for (const KeptEdit& edit : std::as_const(kept.kept)) {
        if (edit.in_trash) continue;
        if (const Outcome removed = remove_file(local_path + u'/' + edit.file); !removed.ok()) {
            put_back_from_trash(local_path, kept);
            return Expected<KeptEdits>::failure(
                QStringLiteral("%1 copie dans %2 mais reste dans le depot (%3)")
                    .arg(edit.file, QDir::toNativeSeparators(kept.backup_folder), removed.error()));
        }
    }
    return kept;
}

Expected<Restored> do_restore(const QString& local_path, const QString& backup_root, int worktree_wait_ms,
                              const QString& records_prefix) {
    log.info(records_prefix + QStringLiteral("Restauration: %1").arg(local_path));
    Restored result;
    // Whatever failed, the message also says where the edits already kept are.
    const auto failed = [&](const QString& err) {
        const QString where = result.kept.where();
        const QString why = where.isEmpty() ? err : err + u'\n' + where;
        log.error(records_prefix + QStringLiteral("Restauration echouee: %1").arg(why));
        return Expected<Restored>::failure(why);
    };
    const auto git = [&](const QStringList& args) {
        return run_git(
            args, {.cwd = local_path, .timeout_ms = worktree_wait_ms, .at_limit = AtTimeLimit::LetFinish});
    };
    // Without rename detection every entry is one path: a rename is its deletion and its addition.
    const auto local_changes = [&] {
        return run_git({"diff", "--name-status", "--no-renames", "-z", "HEAD"}, {.cwd = local_path});
    };
    // A merge's staged resolution, a rebase's stop: the user's work, never reset.
    if (const std::optional<QString> work = work_under_way_now(local_path, worktree_wait_ms))
        return failed(QStringLiteral("depot laisse tel quel : %1").arg(*work));
    // Read again now: the user may have edited files since the check.
    const GitResult changed = local_changes();
    if (!changed.ok()) return failed(changed.err);
    result.restored = parse_name_status(changed.out, ChangeSide::Local);
    if (result.restored.isEmpty()) {
        log.info(records_prefix + QStringLiteral("Restauration: rien a restaurer dans %1").arg(local_path));
        return result;
    }

    // Deleted files need nothing, and a staged new file stays on disk, untracked.
    KeepRequest keep{.root = backup_root, .copy_limit_ms = worktree_wait_ms};
    for (const FileChange& change : std::as_const(result.restored))
        if (change.kind != ChangeKind::Deleted && change.kind != ChangeKind::Added) keep.files << change.file;
    // Staged, then edited again: the reset would lose the staged text, which the file no longer holds.
    const GitResult staged =
        run_git({"diff", "--cached", "--name-only", "--no-renames", "-z"}, {.cwd = local_path});
    const GitResult unstaged = run_git({"diff", "--name-only", "--no-renames", "-z"}, {.cwd = local_path});
    if (!staged.ok() || !unstaged.ok()) return failed(staged.ok() ? unstaged.err : staged.err);
    const QStringList unstaged_files = unstaged.out.split(u'\0', Qt::SkipEmptyParts);
    const QSet<QString> edited_again(unstaged_files.begin(), unstaged_files.end());
    for (const QString& file : staged.out.split(u'\0', Qt::SkipEmptyParts))
        if (edited_again.contains(file)) keep.staged << file;
    result.kept = keep_edits(local_path, keep);
    if (!result.kept.error.isEmpty())
        return failed(
            QStringLiteral("restauration annulee, aucun fichier touche : %1").arg(result.kept.error));
    for (const KeptEdit& kept : std::as_const(result.kept.kept))
        log.info(records_prefix +
                 QStringLiteral("Copie de %1/%2 : %3").arg(local_path, kept.file, kept.copy));

    // The index first, so that staged changes go too; then the files.
    GitResult r = git({"reset", "-q"});
    if (r.ok()) r = git({"checkout", "--", "."});
    if (!r.ok()) {
        // The files that nothing replaced come back from the trash: the working copy is as it was.
        put_back_from_trash(local_path, result.kept);
        return failed(r.err);
    }
    // Some changes no restore removes (line endings the attributes convert, a file mode, names that
    // differ only by case on this system): named, never reported as restored.
    const GitResult after = local_changes();
    if (!after.ok()) return failed(after.err);
    const QList<FileChange> left = parse_name_status(after.out, ChangeSide::Local);
    if (!left.isEmpty()) {
        QStringList names;
        for (const FileChange& change : left.mid(0, LEFT_NAMED))
            names << change.file;
        if (left.size() > LEFT_NAMED) names << QStringLiteral("...");
        return failed(QStringLiteral("%1 fichier(s) toujours modifies apres la restauration : %2")
                          .arg(left.size())
                          .arg(names.join(QStringLiteral(", "))));
    }
    log.info(records_prefix + QStringLiteral("Restauration reussie: %1").arg(local_path));
    return result;
}

} // namespace vh
