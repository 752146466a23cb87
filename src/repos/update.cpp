#include "update.h"

#include "core/askpass.h"
#include "core/file_ops.h"
#include "core/log.h"
#include "explain.h"
#include "trust.h"

#include <QDir>
#include <QFileInfo>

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

// Whether the update may start; not for another account's repository (unless the user trusts it), a
// working tree that is not the folder (core.worktree), a file held open.
Outcome may_update(const RepoResult& res, const RepoTrust& trust, int timeout_ms) {
    if (Outcome usable = trust.usable(); !usable.ok()) return usable;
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

UpdateReport update_repo(const RepoResult& res, const UpdateProgress& progress, const CommandLimits& limits) {
    const int timeout_ms = limits.timeout_ms;
    const QString prefix = repo_prefix(res.name);
    const ForRepository asking(res.name);
    UpdateReport report;
    const auto finish = [&](UpdateStep step, bool ok, const QString& message) {
        if (ok)
            log.info(prefix + message);
        else
            log.error(prefix + message);
        report.messages << message;
        if (!ok && report.outcome.ok()) report.outcome = Outcome::failure(message);
        progress.finished(step, ok ? Expected<QString>(message) : Expected<QString>::failure(message));
    };

    const bool anything =
        !res.commits.isEmpty() || !res.local_changes.isEmpty() || !res.work.submodules_off_commit.isEmpty();
    // Read again now: the configuration may have changed since the check.
    const RepoTrust trust = anything ? examine_repository(res.local_path, timeout_ms) : RepoTrust{};
    const Outcome allowed = anything ? may_update(res, trust, timeout_ms) : Outcome::success();
    const qsizetype m = res.local_changes.size();
    // Puts the local changes aside and the tree back to HEAD; tells it when announced or when it had
    // something to do.
    const auto restore = [&](bool announce) {
        if (announce) {
            log.info(prefix + QStringLiteral("Restauration de %1 fichier(s)...").arg(m));
            progress.started(UpdateStep::Restore, m);
        }
        const Expected<Restored> restore =
            do_restore(res.local_path, backup_root(res.name), limits.worktree_wait_ms);
        if (announce || !restore.ok() || !restore.value().restored.isEmpty()) {
            finish(UpdateStep::Restore, restore.ok(), restore_message(restore));
            if (restore.ok()) progress.restored(restore.value().restored, restore.value().kept);
        }
        return restore.ok();
    };
    bool pull_failed = false;
    bool restore_tried = false; // before the pull's second try
    bool set_aside = false;     // and the local changes were put aside then
    if (!allowed.ok()) {
        finish(UpdateStep::Verify, false, allowed.error());
    } else if (const qsizetype n = res.commits.size(); n > 0) {
        log.info(prefix + QStringLiteral("Pull de %1 commit(s)...").arg(n));
        progress.started(UpdateStep::Pull, n);
        const auto pull = [&] {
            return do_pull(res.local_path, res.branch, limits,
                           fetch_source(trust.origin_url, res.local_path));
        };
        Outcome pulled = pull();
        // Edited files that the incoming commits change stop the pull: put aside, they no longer stand in
        // its way, and the same click pulls once more. (Untracked files in the way stay: they are the
        // user's to move.)
        if (!pulled.ok() && m > 0 &&

            pulled.error().contains(
                QLatin1String("local changes to the following files would be overwritten"))) {
            log.info(prefix +
                     QStringLiteral("Pull arrete par des fichiers modifies localement : mise de cote, "
                                    "puis nouvel essai"));
            restore_tried = true;
            set_aside = restore(true);
            if (set_aside) pulled = pull();
        }
        pull_failed = !pulled.ok();
        const QString after_set_aside =
            set_aside ? QStringLiteral(" apres mise de cote de %1 fichier(s)").arg(m) : QString();
        finish(UpdateStep::Pull, pulled.ok(),
               pulled.ok() ? QStringLiteral("Pull OK : %1 commits telecharges%2.").arg(n).arg(after_set_aside)
                           : with_explanation(QStringLiteral("Erreur pull : %1").arg(pulled.error()),
                                              Address::Origin));
    }
    // A pull that failed half way (a file it could not replace) leaves files of the new version
    // behind: the restore puts the tree back to HEAD too, and tells only when it had something to do.
    if (allowed.ok() && (restore_tried ? set_aside && pull_failed : m > 0 || pull_failed))
        restore(!restore_tried && m > 0);

    // The submodules follow the commits just pulled, or the ones the check found off their commit.
    if (allowed.ok() && !pull_failed && QFileInfo::exists(res.local_path + QStringLiteral("/.gitmodules")) &&
        (!res.commits.isEmpty() || !res.work.submodules_off_commit.isEmpty())) {
        log.info(prefix + QStringLiteral("Mise a jour des sous-modules..."));
        progress.started(UpdateStep::Submodules, res.work.submodules_off_commit.size());
        const Outcome submodules =
            update_submodules(res.local_path, limits, fetch_source(trust.origin_url, res.local_path));
        finish(UpdateStep::Submodules, submodules.ok(),
               submodules.ok()
                   ? QStringLiteral("Sous-modules OK.")
                   : with_explanation(QStringLiteral("Erreur sous-modules : %1").arg(submodules.error()),
                                      Address::Origin));
    }

    log.info(prefix + QStringLiteral("MAJ unitaire terminee - %1")
                          .arg(report.outcome.ok() ? QStringLiteral("SUCCES") : QStringLiteral("ECHEC")));
    return report;
}

} // namespace vh
