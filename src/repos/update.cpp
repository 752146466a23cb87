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
std::optional<QString> file_held_open(const RepoResult& res) {
    for (const QList<FileChange>* changes : {&res.files, &res.local_changes})
        for (const FileChange& change : *changes)
            for (const QString& file : change.file.split(u'\t')) // both names of a rename
                if (held_open(res.local_path + u'/' + file))
                    return QStringLiteral("Fermez %1 (ouvert par un autre programme) puis recommencez.")
                        .arg(QDir::toNativeSeparators(file));
    return std::nullopt;
}

// Whether the update may start; not for another account's repository whose configuration could run
// something, a working tree that is not the folder (core.worktree), a file held open.
Outcome may_update(const RepoResult& res, const RepoTrust& trust, int timeout_ms) {
    if (Outcome usable = trust.usable(res.local_path); !usable.ok()) return usable;
    if (Outcome tree = worktree_is_folder(res.local_path, timeout_ms); !tree.ok()) return tree;
    if (const std::optional<QString> held = file_held_open(res)) return Outcome::failure(*held);
    return Outcome::success();
}

// The restore's message, with where the edits went.
QString restore_message(const Expected<Restored>& restore) {
    if (!restore.ok()) return QStringLiteral("Erreur restauration : %1").arg(restore.error());
    const QString where = restore.value().kept.where();
    return QStringLiteral("Restauration OK : %1 fichiers restaures%2.")
        .arg(restore.value().restored.size())
        .arg(where.isEmpty() ? QString() : u' ' + where);
}

} // namespace

UpdateReport update_repo(const RepoResult& res, const UpdateProgress& progress, int timeout_ms,
                         int worktree_wait_ms) {
    const QString prefix = repo_prefix(res.name);
    UpdateReport report;
    const auto finish = [&](UpdateStep step, bool ok, const QString& message) {
        if (ok)
            log.info(prefix + message);
        else
            log.error(prefix + message);
        report.messages << message;
        if (!ok && report.outcome.ok()) report.outcome = Outcome::failure(message);
        progress.finished(step, ok, message);
    };

    const bool anything = !res.commits.isEmpty() || !res.local_changes.isEmpty();
    // Read again now: the configuration may have changed since the check.
    const RepoTrust trust = anything ? examine_repository(res.local_path, timeout_ms) : RepoTrust{};
    const Outcome allowed = anything ? may_update(res, trust, timeout_ms) : Outcome::success();
    bool pull_failed = false;
    if (!allowed.ok()) {
        finish(UpdateStep::Verify, false, allowed.error());
    } else if (const qsizetype n = res.commits.size(); n > 0) {
        log.info(prefix + QStringLiteral("Pull de %1 commit(s)...").arg(n));
        progress.started(UpdateStep::Pull, n);
        const Outcome pull = do_pull(res.local_path, res.branch, timeout_ms, worktree_wait_ms,
                                     remote_folder_options(trust.origin_url, res.local_path));
        pull_failed = !pull.ok();
        finish(UpdateStep::Pull, pull.ok(),
               pull.ok()
                   ? QStringLiteral("Pull OK : %1 commits telecharges.").arg(n)
                   : with_explanation(QStringLiteral("Erreur pull : %1").arg(pull.error()), Address::Origin));
    }
    // A pull that failed half way (a file it could not replace) leaves files of the new version
    // behind: the restore puts the tree back to HEAD too, and tells only when it had something to do.
    const qsizetype m = res.local_changes.size();
    if (allowed.ok() && (m > 0 || pull_failed)) {
        if (m > 0) {
            log.info(prefix + QStringLiteral("Restauration de %1 fichier(s)...").arg(m));
            progress.started(UpdateStep::Restore, m);
        }
        const Expected<Restored> restore =
            do_restore(res.local_path, backup_root(res.name), worktree_wait_ms);
        if (m > 0 || !restore.ok() || !restore.value().restored.isEmpty()) {
            finish(UpdateStep::Restore, restore.ok(), restore_message(restore));
            if (restore.ok()) progress.restored(restore.value().restored, restore.value().kept);
        }
    }

    log.info(prefix + QStringLiteral("MAJ unitaire terminee - %1")
                          .arg(report.outcome.ok() ? QStringLiteral("SUCCES") : QStringLiteral("ECHEC")));
    return report;
}

} // namespace vh
