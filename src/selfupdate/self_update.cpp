#include "self_update.h"

#include "core/file_ops.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/process.h"
#include "relaunch.h"
#include "repos/actions.h"
#include "repos/compare.h"
#include "repos/trust.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace vh {

QString old_exe_path(const QString& exe_path) {
    const QFileInfo info(exe_path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 && dot < name.size() - 1 ? name.left(dot) : name;
    return info.path() + u'/' + stem + QStringLiteral(".exe.old");
}

QString free_aside_path(const QString& old_path) {
    QString aside;
    for (int n = 1; aside.isEmpty() || QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = old_path + QStringLiteral("-%1").arg(n);
    return aside;
}

void remove_old_versions_aside(const QString& exe_path) {
    const QFileInfo old(old_exe_path(exe_path));
    const QDir folder = old.dir();
    for (const QString& name :
         folder.entryList({old.fileName() + QStringLiteral("-*")}, QDir::Files | QDir::Hidden))
        if (remove_file(folder.filePath(name)).ok())
            log.info(QStringLiteral("Auto-update: ancienne version %1 supprimee").arg(name));
}

namespace {

// The deploy repository is usually a folder on a share that the administrator's account owns: it is
// read whoever owns it, as the check reads a remote folder (see remote_folder_options).
FetchSource deploy_fetch_source(const QString& folder, int timeout_ms) {
    const GitResult url =
        run_git({"config", "--get", "remote.origin.url"}, {.cwd = folder, .timeout_ms = timeout_ms});
    return url.ok() ? fetch_source(url.out, folder) : FetchSource();
}

} // namespace

SelfUpdateCheck check_self_update(const SelfUpdateTarget& target, int timeout_ms) {
    if (!QFileInfo(target.program_folder + QStringLiteral("/.git")).isDir()) {
        log.info(QStringLiteral("Auto-update: pas de .git dans le dossier de l'exe, skip"));
        return {};
    }
    if (!git_found()) {
        log.error(QStringLiteral("Auto-update: ") + GIT_MISSING_TEXT);
        return {};
    }
    log.info(QStringLiteral("Auto-update: verification..."));
    const BranchComparison compared =
        compare_with_origin(target.program_folder, {.timeout_ms = timeout_ms},
                            deploy_fetch_source(target.program_folder, timeout_ms));
    if (compared.failure == BranchComparison::Failure::Fetch)
        log.warning(QStringLiteral("Auto-update: fetch echoue: %1").arg(compared.fetch_error));
    if (compared.failure == BranchComparison::Failure::Detached)
        log.info(QStringLiteral("Auto-update: ") + DETACHED_HEAD_TEXT);
    if (!compared.ok()) return {};
    if (compared.same()) {
        log.info(QStringLiteral("Auto-update: programme a jour"));
        return {};
    }
    const auto git = [&](const QStringList& args) {
        return run_git(args, {.cwd = target.program_folder, .timeout_ms = timeout_ms});
    };
    const GitResult behind = git({"log", "--oneline", QStringLiteral("HEAD..") + compared.remote_ref});
    const qsizetype count =
        behind.ok() && !behind.out.isEmpty() ? behind.out.split(u'\n', Qt::SkipEmptyParts).size() : 0;
    const QString info = QStringLiteral("%1 commit(s) en retard sur %2").arg(count).arg(compared.remote_name);
    log.info(QStringLiteral("Auto-update: MAJ disponible - %1").arg(info));
    return {true, info};
}

Outcome version_probe(const QString& exe_path, const QString& folder) {
    ProcessOutcome run;
    // An antivirus may hold the new program for a moment after the pull: a start refused while the
    // file is held is tried again, a few times; any other failure counts at once.
    for (int attempt = 1;; ++attempt) {
        run = run_process(exe_path, {QStringLiteral("--version")},
                          {.cwd = folder, .timeout_ms = VERSION_PROBE_MS});
        if (run.started || attempt == PROBE_TRIES || !held_open(exe_path)) break;
        log.info(QStringLiteral("Auto-update: %1 est tenu ouvert par un autre programme, nouvel essai")
                     .arg(QDir::toNativeSeparators(exe_path)));
        QThread::msleep(PROBE_RETRY_MS);
    }
    if (!run.started) return Outcome::failure(QStringLiteral("ne demarre pas : %1").arg(run.start_error));
    if (run.timed_out)
        return Outcome::failure(QStringLiteral("ne repond pas en %1 s").arg(VERSION_PROBE_MS / 1000));
    if (run.crashed) return Outcome::failure(QStringLiteral("s'arrete anormalement"));
    if (run.exit_code != EXIT_SUCCESS)
        return Outcome::failure(QStringLiteral("se termine avec le code %1").arg(run.exit_code));
    if (!run.out.startsWith(VERSION_PREFIX))
        return Outcome::failure(QStringLiteral("ne donne pas sa version"));
    return Outcome::success();
}

namespace {

// A program on a slow share is copied within that time, or the update does not start.
constexpr int PROGRAM_COPY_MS = 5 * 60 * 1000;

// A failed step: its record in the log, its message for the user.
Outcome step_failed(const QString& record, const QString& message) {
    log.error(QStringLiteral("Auto-update: ") + record);
    return Outcome::failure(message);
}

// What the update starts from.
struct Start {
    QString branch;
    QString commit;      // HEAD before the pull
    QString exe_in_repo; // the executable, relative to the program folder
};

// The branch, the executable tracked by git, and the commit the pull starts from.
Expected<Start> read_start(const SelfUpdateTarget& target, int timeout_ms) {
    const QString& folder = target.program_folder;
    const auto git = [&](const QStringList& args) {
        return run_git(args, {.cwd = folder, .timeout_ms = timeout_ms});
    };
    const CurrentBranch branch = current_branch(folder, timeout_ms);
    if (branch.state == CurrentBranch::State::Detached)
        return step_failed(DETACHED_HEAD_TEXT, DETACHED_HEAD_TEXT);
    if (branch.state != CurrentBranch::State::Branch)
        return Expected<Start>::failure(QStringLiteral("Impossible de lire la branche"));
    // An executable that git does not track would be moved aside and never come back.
    const QString exe_in_repo = QDir(folder).relativeFilePath(target.exe_path);
    if (!git({"ls-files", "--error-unmatch", "--", QStringLiteral(":(literal)") + exe_in_repo}).ok())
        return step_failed(QStringLiteral("exe non suivi par git: %1").arg(exe_in_repo),
                           QStringLiteral("Le programme %1 n'est pas suivi par git dans son dossier : "
                                          "la mise a jour le perdrait.")
                               .arg(QFileInfo(target.exe_path).fileName()));
    const GitResult head = git({"rev-parse", "HEAD"});
    if (!head.ok()) return Expected<Start>::failure(QStringLiteral("Impossible de lire le commit local"));
    return Start{branch.name, head.out, exe_in_repo};
}

// After a failure: the old executable goes back where git left no program.
void put_back_old(const SelfUpdateTarget& target, const QString& old_path) {
    if (!target.windows_file_steps || !QFileInfo::exists(old_path) || QFileInfo::exists(target.exe_path))
        return;
    if (const Outcome restored = rename_file(old_path, target.exe_path); restored.ok())
        log.info(QStringLiteral("Auto-update: exe restaure apres echec"));
    else
        log.error(QStringLiteral("Auto-update: exe non restaure: %1").arg(restored.error()));
}

// With the Windows steps: the running executable moved to old_path, which a running program cannot be
// overwritten on Windows but can be moved aside. A script able to start the new version comes first:
// without it, the update would leave nothing running.
Outcome move_aside(const SelfUpdateTarget& target, const QString& old_path) {
    if (const Expected<QByteArray> script = relaunch_script_bytes(target.exe_path); !script.ok())
        return step_failed(
            QStringLiteral("relance impossible depuis ce dossier: %1").arg(script.error()),
            QStringLiteral("Mise a jour impossible depuis ce dossier : %1").arg(script.error()));
    const QString exe_name = QFileInfo(target.exe_path).fileName();
    const QString old_name = QFileInfo(old_path).fileName();
    if (const Outcome removed = remove_file(old_path); !removed.ok()) {
        // The previous version still open (a colleague runs it from a shared folder, an antivirus
        // scans it): it cannot go, but it can move out of the way; a later start removes it.
        const QString aside = free_aside_path(old_path);
        if (const Outcome moved = rename_file(old_path, aside); !moved.ok())
            return step_failed(QStringLiteral("impossible de supprimer ni de deplacer %1: %2 ; %3")
                                   .arg(old_name, removed.error(), moved.error()),
                               QStringLiteral("Impossible de supprimer l'ancienne version %1 : %2")
                                   .arg(old_name, removed.error()));
        log.info(QStringLiteral("Auto-update: %1 encore ouvert, deplace vers %2")
                     .arg(old_name, QFileInfo(aside).fileName()));
    }
    // A desk switched off during the update must leave a program for every colleague to start: a copy
    // of the running one takes its name right after it moves aside, a file no program holds, which the
    // pull can overwrite. Copied first, so that only two renames stand between.
    const QString copy = target.exe_path + QStringLiteral(".copie");
    Outcome copied = remove_file(copy);
    if (copied.ok()) copied = copy_as_is(target.exe_path, copy, PROGRAM_COPY_MS);
    if (!copied.ok()) {
        (void)remove_file(copy);
        return step_failed(QStringLiteral("copie de %1 impossible: %2").arg(exe_name, copied.error()),
                           QStringLiteral("Impossible de copier %1 avant la mise a jour : %2")
                               .arg(exe_name, copied.error()));
    }
    if (const Outcome renamed = rename_file(target.exe_path, old_path); !renamed.ok()) {
        (void)remove_file(copy);
        return step_failed(
            QStringLiteral("impossible de renommer %1 en %2: %3").arg(exe_name, old_name, renamed.error()),
            QStringLiteral("Impossible de renommer %1 en %2 : %3").arg(exe_name, old_name, renamed.error()));
    }
    log.info(QStringLiteral("Auto-update: exe renomme %1 -> %2").arg(exe_name, old_name));
    if (const Outcome placed = rename_file(copy, target.exe_path); !placed.ok()) {
        put_back_old(target, old_path);
        return step_failed(
            QStringLiteral("copie de %1 non remise en place: %2").arg(exe_name, placed.error()),
            QStringLiteral("Impossible de remettre %1 en place : %2").arg(exe_name, placed.error()));
    }
    target.at_each_step();
    return Outcome::success();
}

// Puts back every tracked file, the executable just moved aside included (the user's edits go to the
// trash or the backup folder first), then pulls by fast-forward only.
Outcome pull(const SelfUpdateTarget& target, const QString& branch, int timeout_ms, int worktree_wait_ms) {
    const QString& folder = target.program_folder;
    const Expected<Restored> restore = do_restore(folder, backup_root(QFileInfo(folder).fileName()),
                                                  worktree_wait_ms, QStringLiteral("Auto-update: "));
    if (!restore.ok())
        return step_failed(QStringLiteral("restauration echouee: %1").arg(restore.error()),
                           QStringLiteral("Erreur restauration: %1").arg(restore.error()));
    target.at_each_step();
    const GitResult pulled =
        fast_forward(folder, branch, {.timeout_ms = timeout_ms, .worktree_wait_ms = worktree_wait_ms},
                     RepoCommands::Off, deploy_fetch_source(folder, timeout_ms));
    target.at_each_step();
    if (!pulled.ok())
        return step_failed(QStringLiteral("pull echoue: %1").arg(pulled.err),
                           QStringLiteral("Erreur pull: %1").arg(pulled.err));
    return Outcome::success();
}

// A version without the program, or whose program does not start, would leave nothing to run: then
// back to where the pull began, old program included.
Outcome undo_unless_it_runs(const SelfUpdateTarget& target, const Start& start, const QString& old_path,
                            int worktree_wait_ms) {
    const QString exe_name = QFileInfo(target.exe_path).fileName();
    const auto undo = [&](const QString& record, const QString& message) {
        const GitResult reset =
            run_git({"reset", "--hard", start.commit}, {.cwd = target.program_folder,
                                                        .timeout_ms = worktree_wait_ms,
                                                        .at_limit = AtTimeLimit::LetFinish});
        if (!reset.ok()) log.error(QStringLiteral("Auto-update: reset echoue: %1").arg(reset.err));
        put_back_old(target, old_path);
        return step_failed(record + QStringLiteral(", retour a %1").arg(start.commit.left(8)), message);
    };
    if (!QFileInfo(target.exe_path).isFile())
        return undo(
            QStringLiteral("la nouvelle version ne contient pas %1").arg(start.exe_in_repo),
            QStringLiteral("La nouvelle version ne contient pas le programme %1 : mise a jour annulee.")
                .arg(exe_name));
    if (const Outcome probed = version_probe(target.exe_path, target.program_folder); !probed.ok())
        return undo(QStringLiteral("la nouvelle version de %1 %2").arg(start.exe_in_repo, probed.error()),
                    QStringLiteral("La nouvelle version du programme %1 %2 : mise a jour annulee.")
                        .arg(exe_name, probed.error()));
    return Outcome::success();
}

} // namespace

Expected<QString> do_self_update(const SelfUpdateTarget& target, int timeout_ms, int worktree_wait_ms) {
    const Expected<Start> start = read_start(target, timeout_ms);
    if (!start.ok()) return Expected<QString>::failure(start.error());
    const QString old_path = old_exe_path(target.exe_path);
    if (target.windows_file_steps)
        if (const Outcome moved = move_aside(target, old_path); !moved.ok()) return moved;
    if (const Outcome pulled = pull(target, start.value().branch, timeout_ms, worktree_wait_ms);
        !pulled.ok()) {
        put_back_old(target, old_path);
        return pulled;
    }
    if (const Outcome runs = undo_unless_it_runs(target, start.value(), old_path, worktree_wait_ms);
        !runs.ok())
        return runs;
    log.info(QStringLiteral("Auto-update: pull OK"));
    return QStringLiteral("Mise a jour reussie !\nLe programme va redemarrer.");
}

} // namespace vh
