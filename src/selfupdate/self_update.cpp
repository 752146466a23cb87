#include "self_update.h"

#include "core/file_ops.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/process.h"
#include "relaunch.h"
#include "repos/actions.h"
#include "repos/compare.h"

#include <QDir>
#include <QFileInfo>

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
        if (remove_file(folder.filePath(name)).ok)
            log.info(QStringLiteral("Auto-update: ancienne version %1 supprimee").arg(name));
}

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
    const BranchComparison compared = compare_with_origin(target.program_folder, timeout_ms);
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
        return run_git(args, target.program_folder, timeout_ms);
    };
    const GitResult behind = git({"log", "--oneline", QStringLiteral("HEAD..") + compared.remote_ref});
    const qsizetype count =
        behind.code == 0 && !behind.out.isEmpty() ? behind.out.split(u'\n', Qt::SkipEmptyParts).size() : 0;
    const QString info = QStringLiteral("%1 commit(s) en retard sur %2").arg(count).arg(compared.remote_name);
    log.info(QStringLiteral("Auto-update: MAJ disponible - %1").arg(info));
    return {true, info};
}

QString version_probe_failure(const QString& exe_path, const QString& folder) {
    const ProcessOutcome run = run_process(exe_path, {QStringLiteral("--version")}, folder, VERSION_PROBE_MS);
    if (!run.started) return QStringLiteral("ne demarre pas : %1").arg(run.start_error);
    if (run.timed_out) return QStringLiteral("ne repond pas en %1 s").arg(VERSION_PROBE_MS / 1000);
    if (run.crashed) return QStringLiteral("s'arrete anormalement");
    if (run.exit_code != 0) return QStringLiteral("se termine avec le code %1").arg(run.exit_code);
    if (!run.out.startsWith(VERSION_PREFIX)) return QStringLiteral("ne donne pas sa version");
    return {};
}

Outcome do_self_update(const SelfUpdateTarget& target, int timeout_ms, int worktree_wait_ms) {
    const QString& folder = target.program_folder;
    const auto git = [&](const QStringList& args) { return run_git(args, folder, timeout_ms); };
    const auto failed = [](const QString& record, const QString& message) {
        log.error(QStringLiteral("Auto-update: ") + record);
        return Outcome{false, message};
    };

    const CurrentBranch branch = current_branch(folder, timeout_ms);
    if (branch.state == CurrentBranch::State::Detached) return failed(DETACHED_HEAD_TEXT, DETACHED_HEAD_TEXT);
    if (branch.state != CurrentBranch::State::Branch)
        return {false, QStringLiteral("Impossible de lire la branche")};

    // An executable that git does not track would be moved aside and never come back.
    const QString exe_name = QFileInfo(target.exe_path).fileName();
    const QString exe_in_repo = QDir(folder).relativeFilePath(target.exe_path);
    if (git({"ls-files", "--error-unmatch", "--", QStringLiteral(":(literal)") + exe_in_repo}).code != 0)
        return failed(QStringLiteral("exe non suivi par git: %1").arg(exe_in_repo),
                      QStringLiteral("Le programme %1 n'est pas suivi par git dans son dossier : "
                                     "la mise a jour le perdrait.")
                          .arg(exe_name));
    const GitResult before = git({"rev-parse", "HEAD"});
    if (before.code != 0) return {false, QStringLiteral("Impossible de lire le commit local")};

    const QString old_path = old_exe_path(target.exe_path);
    if (target.windows_file_steps) {
        // Without a script that can start the new version, the update would leave nothing running.
        const RelaunchScript script = relaunch_script_bytes(target.exe_path);
        if (!script.error.isEmpty())
            return failed(QStringLiteral("relance impossible depuis ce dossier: %1").arg(script.error),
                          QStringLiteral("Mise a jour impossible depuis ce dossier : %1").arg(script.error));
        // A running executable cannot be overwritten on Windows, but it can be moved aside.
        const QString old_name = QFileInfo(old_path).fileName();
        if (const Outcome removed = remove_file(old_path); !removed.ok) {
            // The previous version still open (a colleague runs it from a shared folder, an antivirus
            // scans it): it cannot go, but it can move out of the way; a later start removes it.
            const QString aside = free_aside_path(old_path);
            if (const Outcome moved = rename_file(old_path, aside); !moved.ok)
                return failed(QStringLiteral("impossible de supprimer ni de deplacer %1: %2 ; %3")
                                  .arg(old_name, removed.message, moved.message),
                              QStringLiteral("Impossible de supprimer l'ancienne version %1 : %2")
                                  .arg(old_name, removed.message));
            log.info(QStringLiteral("Auto-update: %1 encore ouvert, deplace vers %2")
                         .arg(old_name, QFileInfo(aside).fileName()));
        }
        if (const Outcome renamed = rename_file(target.exe_path, old_path); !renamed.ok)
            return failed(QStringLiteral("impossible de renommer %1 en %2: %3")
                              .arg(exe_name, old_name, renamed.message),
                          QStringLiteral("Impossible de renommer %1 en %2 : %3")
                              .arg(exe_name, old_name, renamed.message));
        log.info(QStringLiteral("Auto-update: exe renomme %1 -> %2")
                     .arg(exe_name, QFileInfo(old_path).fileName()));
    }
    // After a failure: the old executable goes back where git left no program.
    const auto put_back_old = [&] {
        if (!target.windows_file_steps || !QFileInfo::exists(old_path) || QFileInfo::exists(target.exe_path))
            return;
        const Outcome restored = rename_file(old_path, target.exe_path);
        if (restored.ok)
            log.info(QStringLiteral("Auto-update: exe restaure apres echec"));
        else
            log.error(QStringLiteral("Auto-update: exe non restaure: %1").arg(restored.message));
    };
    // A new version that cannot run: back to where the pull began, old program included.
    const auto undo_pull = [&](const QString& record, const QString& message) {
        run_git({"reset", "--hard", before.out}, folder, worktree_wait_ms, AtTimeLimit::LetFinish);
        put_back_old();
        return failed(record + QStringLiteral(", retour a %1").arg(before.out.left(8)), message);
    };

    // Puts back every tracked file, the executable just moved aside included, before the pull; the
    // user's edits go to the trash or the backup folder first.
    const RestoreResult restore =
        do_restore(folder, backup_root(QFileInfo(folder).fileName()), worktree_wait_ms);
    if (!restore.ok) {
        put_back_old();
        return failed(QStringLiteral("restauration echouee: %1").arg(restore.err),
                      QStringLiteral("Erreur restauration: %1").arg(restore.err));
    }
    const GitResult pull = fast_forward(folder, branch.name, timeout_ms, worktree_wait_ms);
    if (pull.code != 0) {
        put_back_old();
        return failed(QStringLiteral("pull echoue: %1").arg(pull.err),
                      QStringLiteral("Erreur pull: %1").arg(pull.err));
    }
    // A version without the program, or whose program does not start, would leave nothing to run.
    if (!QFileInfo(target.exe_path).isFile())
        return undo_pull(
            QStringLiteral("la nouvelle version ne contient pas %1").arg(exe_in_repo),
            QStringLiteral("La nouvelle version ne contient pas le programme %1 : mise a jour annulee.")
                .arg(exe_name));
    if (const QString why = version_probe_failure(target.exe_path, folder); !why.isEmpty())
        return undo_pull(QStringLiteral("la nouvelle version de %1 %2").arg(exe_in_repo, why),
                         QStringLiteral("La nouvelle version du programme %1 %2 : mise a jour annulee.")
                             .arg(exe_name, why));
    log.info(QStringLiteral("Auto-update: pull OK"));
    return {true, QStringLiteral("Mise a jour reussie !\nLe programme va redemarrer.")};
}

} // namespace vh
