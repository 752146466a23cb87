#include "update.h"

#include "core/file_ops.h"
#include "core/log.h"
#include "explain.h"
#include "trust.h"

#include <QDir>

namespace vh {

namespace {

// A file the update would write that another program holds open (a workbook in a spreadsheet, a tool
// running from the working copy): git would write part of the new files and stop there.
QString file_held_open(const RepoResult& res) {
    for (const QList<FileChange>* changes : {&res.files, &res.local_changes})
        for (const FileChange& change : *changes)
            for (const QString& file : change.file.split(u'\t')) // both names of a rename
                if (held_open(res.local_path + u'/' + file))
                    return QStringLiteral("Fermez %1 (ouvert par un autre programme) puis recommencez.")
                        .arg(QDir::toNativeSeparators(file));
    return {};
}

// Why nothing of the update may start: another account's repository whose configuration could run
// something, a working tree that is not the folder (core.worktree), a file held open. Empty when it
// may.
QString update_refusal(const RepoResult& res, const RepoTrust& trust, int timeout_ms) {
    if (!trust.usable()) return trust.refusal_text(res.local_path);
    if (QString elsewhere = worktree_elsewhere(res.local_path, timeout_ms); !elsewhere.isEmpty())
        return elsewhere;
    return file_held_open(res);
}

// The restore's message, with where the edits went.
QString restore_message(const RestoreResult& restore) {
    if (!restore.ok) return QStringLiteral("Erreur restauration : %1").arg(restore.err);
    const QString where = restore.kept.where();
    return QStringLiteral("Restauration OK : %1 fichiers restaures%2.")
        .arg(restore.restored.size())
        .arg(where.isEmpty() ? QString() : u' ' + where);
}

} // namespace

UpdateOutcome update_repo(const RepoResult& res, const UpdateProgress& progress, int timeout_ms,
                          int worktree_wait_ms) {
    const QString prefix = repo_prefix(res.name);
    UpdateOutcome outcome;
    const auto finish = [&](UpdateStep step, bool ok, const QString& message) {
        if (ok)
            log.info(prefix + message);
        else
            log.error(prefix + message);
        outcome.messages << message;
        outcome.success = outcome.success && ok;
        progress.finished(step, ok, message);
    };

    const bool anything = !res.commits.isEmpty() || !res.local_changes.isEmpty();
    // Read again now: the configuration may have changed since the check.
    const RepoTrust trust = anything ? examine_repository(res.local_path, timeout_ms) : RepoTrust{};
    const QString refused = anything ? update_refusal(res, trust, timeout_ms) : QString();
    bool pull_failed = false;
    if (!refused.isEmpty()) {
        finish(UpdateStep::Verify, false, refused);
    } else if (const qsizetype n = res.commits.size(); n > 0) {
        log.info(prefix + QStringLiteral("Pull de %1 commit(s)...").arg(n));
        progress.started(UpdateStep::Pull, n);
        const Outcome pull = do_pull(res.local_path, res.branch, timeout_ms, worktree_wait_ms,
                                     remote_folder_options(trust.origin_url, res.local_path));
        pull_failed = !pull.ok;
        finish(UpdateStep::Pull, pull.ok,
               pull.ok ? QStringLiteral("Pull OK : %1 commits telecharges.").arg(n)
                       : with_explanation(QStringLiteral("Erreur pull : %1").arg(pull.message)));
    }
    // A pull that failed half way (a file it could not replace) leaves files of the new version
    // behind: the restore puts the tree back to HEAD too, and tells only when it had something to do.
    const qsizetype m = res.local_changes.size();
    if (refused.isEmpty() && (m > 0 || pull_failed)) {
        if (m > 0) {
            log.info(prefix + QStringLiteral("Restauration de %1 fichier(s)...").arg(m));
            progress.started(UpdateStep::Restore, m);
        }
        const RestoreResult restore = do_restore(res.local_path, backup_root(res.name), worktree_wait_ms);
        if (m > 0 || !restore.ok || !restore.restored.isEmpty()) {
            finish(UpdateStep::Restore, restore.ok, restore_message(restore));
            if (restore.ok) progress.restored(restore.restored, restore.kept);
        }
    }

    log.info(prefix + QStringLiteral("MAJ unitaire terminee - %1")
                          .arg(outcome.success ? QStringLiteral("SUCCES") : QStringLiteral("ECHEC")));
    return outcome;
}

} // namespace vh
