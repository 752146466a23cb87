#include "update.h"

#include "core/log.h"
#include "trust.h"

namespace vh {

UpdateOutcome update_repo(const RepoResult& res, const UpdateProgress& progress, int timeout_ms,
                          int worktree_wait_ms) {
    const QString prefix = QStringLiteral("[%1] ").arg(res.name);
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
    const QString refused = !anything         ? QString()
                            : !trust.usable() ? trust.refusal_text(res.local_path)
                                              : worktree_elsewhere(res.local_path, timeout_ms);
    if (!refused.isEmpty()) {
        finish(UpdateStep::Verify, false, refused);
    } else if (const qsizetype n = res.commits.size(); n > 0) {
        log.info(prefix + QStringLiteral("Pull de %1 commit(s)...").arg(n));
        progress.started(UpdateStep::Pull, n);
        const ActionResult pull = do_pull(res.local_path, res.branch, timeout_ms, worktree_wait_ms,
                                          remote_folder_options(trust.origin_url, res.local_path));
        finish(UpdateStep::Pull, pull.ok,
               pull.ok ? QStringLiteral("Pull OK : %1 commits telecharges.").arg(n)
                       : QStringLiteral("Erreur pull : %1").arg(pull.err));
    }
    if (const qsizetype m = res.local_changes.size(); refused.isEmpty() && m > 0) {
        log.info(prefix + QStringLiteral("Restauration de %1 fichier(s)...").arg(m));
        progress.started(UpdateStep::Restore, m);
        const RestoreResult restore = do_restore(res.local_path, backup_root(res.name), worktree_wait_ms);
        // Where the edits went, whatever came after: they are in the trash or the backup folder.
        const QString where = restore.kept.where();
        const QString message = restore.ok
                                    ? QStringLiteral("Restauration OK : %1 fichiers restaures%2.")
                                          .arg(restore.restored.size())
                                          .arg(where.isEmpty() ? QString() : u' ' + where)
                                    : QStringLiteral("Erreur restauration : %1%2")
                                          .arg(restore.err, where.isEmpty() ? QString() : u'\n' + where);
        finish(UpdateStep::Restore, restore.ok, message);
        if (restore.ok) progress.restored(restore.restored, restore.kept);
    }

    log.info(prefix + QStringLiteral("MAJ unitaire terminee - %1")
                          .arg(outcome.success ? QStringLiteral("SUCCES") : QStringLiteral("ECHEC")));
    return outcome;
}

} // namespace vh
