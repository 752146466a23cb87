#include "update.h"

#include "check.h"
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
// working tree that is not the folder (core.worktree), work under way that only the user can finish (a
// merge, whose staged resolution a restore would undo), a file held open.
Outcome may_update(const RepoResult& res, const RepoTrust& trust, int timeout_ms) {
    if (Outcome usable = trust.usable(); !usable.ok()) return usable;
    if (Outcome tree = worktree_is_folder(res.local_path, timeout_ms); !tree.ok()) return tree;
    if (const std::optional<QString> work = work_under_way_now(res.local_path, timeout_ms))
        return Outcome::failure(QStringLiteral("Depot laisse tel quel : %1").arg(*work));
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

// What git shows of the working copy now: its HEAD, its index and tree against it, its untracked files,
// its submodules; empty when git could not say. Two equal readings around a failed pull: git wrote
// nothing.
QString status_now(const QString& local_path, int timeout_ms) {
    const GitResult status = run_git({"--no-optional-locks", "status", "--porcelain=v2", "--branch", "-z"},
                                     {.cwd = local_path, .timeout_ms = timeout_ms});
    return status.ok() ? status.out : QString();
}

// The submodules not at the commit the repository names, as they are now.
QStringList submodules_off_commit_now(const QString& local_path, int timeout_ms) {
    return parse_status(status_now(local_path, timeout_ms)).submodules_off_commit +
           missing_submodules(local_path);
}

// The untracked files of the working copy that the incoming commits would write, as status (status_now)
// shows them.
QStringList untracked_now_in_the_way(const RepoResult& res, const QString& status) {
    QStringList files = untracked_in_the_way(parse_status(status).untracked, res.files);
    files.removeIf(
        [&](const QString& file) { return file_kind(res.local_path + u'/' + file) == FileKind::Missing; });
    return files;
}

// The running update: its messages and outcome, the steps' announcements.
class Update {
  public:
    Update(const RepoResult& res, const UpdateProgress& progress, const CommandLimits& limits)
        : res_(res), progress_(progress), limits_(limits), prefix_(repo_prefix(res.name)) {}

    UpdateReport run();

  private:
    // A step's end: its message for the box and the panel; git's own words (detail) for the panel
    // and the log only.
    void finish(UpdateStep step, bool ok, const QString& message, const QString& detail = {});
    bool restore(bool announce);
    bool put_aside_untracked(const QStringList& files);
    Outcome pull() const {
        return do_pull(res_.local_path, res_.branch, limits_,
                       fetch_source(trust_.origin_url, res_.local_path));
    }
    bool pull_step();
    void submodules_step();

    const RepoResult& res_;
    const UpdateProgress& progress_;
    const CommandLimits& limits_;
    const QString prefix_;
    RepoTrust trust_;
    UpdateReport report_;
    bool restored_ = false;   // the local changes are put aside and back at HEAD
    bool leave_tree_ = false; // the last pull failed having written nothing: the edits stay
    qsizetype set_aside_ = 0; // files put aside out of the pull's way
};

void Update::finish(UpdateStep step, bool ok, const QString& message, const QString& detail) {
    const QString told = detail.isEmpty() ? message : message + u'\n' + detail;
    if (ok)
        log.info(prefix_ + told);
    else
        log.error(prefix_ + told);
    report_.messages << message;
    if (!ok && report_.outcome.ok()) report_.outcome = Outcome::failure(message);
    progress_.finished(step, ok ? Expected<QString>(told) : Expected<QString>::failure(told));
}

// Puts the local changes aside and the tree back to HEAD; tells it when announced or when it had
// something to do.
bool Update::restore(bool announce) {
    const qsizetype m = res_.local_changes.size();
    if (announce) {
        log.info(prefix_ + QStringLiteral("Restauration de %1 fichier(s)...").arg(m));
        progress_.started(UpdateStep::Restore, m);
    }
    const Expected<Restored> restore =
        do_restore(res_.local_path, backup_root(res_.name), limits_.worktree_wait_ms);
    if (announce || !restore.ok() || !restore.value().restored.isEmpty()) {
        finish(UpdateStep::Restore, restore.ok(), restore_message(restore));
        if (restore.ok()) progress_.restored(restore.value().restored, restore.value().kept);
    }
    if (restore.ok()) report_.kept_edits(restore.value().restored.size(), restore.value().kept.where());
    restored_ = restored_ || restore.ok();
    return restore.ok();
}

// Untracked files where the incoming commits write go where edits go (the trash, or sauvegardes/),
// so that the pull can write its own.
bool Update::put_aside_untracked(const QStringList& files) {
    log.info(prefix_ + QStringLiteral("Pull arrete par des fichiers non suivis : mise de cote de %1, puis "
                                      "nouvel essai")
                           .arg(files.join(QStringLiteral(", "))));
    const Expected<KeptEdits> kept =
        put_aside(res_.local_path, files, backup_root(res_.name), limits_.worktree_wait_ms);
    const QString names = files.join(QStringLiteral(", "));
    if (!kept.ok()) {
        finish(UpdateStep::Pull, false,
               QStringLiteral("Fichiers non suivis dans le chemin du pull : %1. Ils n'ont pu etre mis de "
                              "cote (%2) : deplacez-les puis recommencez.")
                   .arg(names, kept.error()));
        return false;
    }
    const QString message =
        QStringLiteral("Fichiers non suivis mis de cote : %1 %2.").arg(names, kept.value().where());
    log.info(prefix_ + message);
    report_.messages << message;
    report_.kept_edits(files.size(), kept.value().where());
    set_aside_ += files.size();
    return true;
}

// The pull, and what stood in its way put aside: edited files the incoming commits change, untracked
// files where they write. Nothing is put aside when the pull failed for another reason, and a pull
// that failed having written nothing leaves the edits where they are. False when the pull failed.
bool Update::pull_step() {
    const qsizetype n = res_.commits.size();
    const qsizetype m = res_.local_changes.size();
    log.info(prefix_ + QStringLiteral("Pull de %1 commit(s)...").arg(n));
    progress_.started(UpdateStep::Pull, n);
    QString before = status_now(res_.local_path, limits_.timeout_ms);
    Outcome pulled = pull();
    // git wrote nothing: what stands in its way may go aside, and the edits otherwise stay.
    const QString after = pulled.ok() ? QString() : status_now(res_.local_path, limits_.timeout_ms);
    bool untouched = !pulled.ok() && after == before;
    if (untouched) {
        const QStringList untracked = untracked_now_in_the_way(res_, after);
        const bool edits_in_the_way =
            m > 0 && pulled.error().contains(
                         QLatin1String("local changes to the following files would be overwritten"));
        bool retry = false;
        if (edits_in_the_way) {
            log.info(prefix_ +
                     QStringLiteral("Pull arrete par des fichiers modifies localement : mise de cote, "
                                    "puis nouvel essai"));
            retry = restore(true);
            if (retry) set_aside_ += m;
        }
        if (!untracked.isEmpty() && (retry || !edits_in_the_way)) retry = put_aside_untracked(untracked);
        if (retry) {
            before = status_now(res_.local_path, limits_.timeout_ms);
            pulled = pull();
            untouched = !pulled.ok() && status_now(res_.local_path, limits_.timeout_ms) == before;
        }
    }
    leave_tree_ = untouched;
    finish(UpdateStep::Pull, pulled.ok(),
           pulled.ok()
               ? QStringLiteral("Pull OK : %1 commits telecharges%2.")
                     .arg(n)
                     .arg(set_aside_ > 0
                              ? QStringLiteral(" apres mise de cote de %1 fichier(s)").arg(set_aside_)
                              : QString())
               : with_origin_address(with_explanation(QStringLiteral("Erreur pull : %1").arg(pulled.error()),
                                                      Address::Origin),
                                     pulled.error(), trust_.origin_url));
    return pulled.ok();
}

// The submodules follow the commits just pulled, or the ones the check found off their commit.
void Update::submodules_step() {
    if (!QFileInfo::exists(res_.local_path + QStringLiteral("/.gitmodules")) ||
        (res_.commits.isEmpty() && res_.work.submodules_off_commit.isEmpty()))
        return;
    log.info(prefix_ + QStringLiteral("Mise a jour des sous-modules..."));
    progress_.started(UpdateStep::Submodules, res_.work.submodules_off_commit.size());
    const Outcome submodules =
        update_submodules(res_.local_path, limits_, fetch_source(trust_.origin_url, res_.local_path));
    if (submodules.ok()) {
        finish(UpdateStep::Submodules, true, QStringLiteral("Sous-modules OK."));
        return;
    }
    // In words the user can act on; git's own lines, with their hashes, in the panel.
    const QString why = explain_git_failure(submodules.error(), Address::Origin);
    const QStringList off = submodules_off_commit_now(res_.local_path, limits_.timeout_ms);
    const QString which =
        off.isEmpty()
            ? QStringLiteral("Sous-modules non mis a jour")
            : QStringLiteral("Sous-modules pas a leur commit : %1").arg(off.join(QStringLiteral(", ")));
    finish(UpdateStep::Submodules, false,
           QStringLiteral("Erreur sous-modules : %1. %2")
               .arg(which, why.isEmpty()
                               ? QStringLiteral("Des modifications dans le sous-module, ou son serveur, "
                                                "l'en empechent ; rien n'y a ete ecrase (detail de git "
                                                "dans le panneau).")
                               : why),
           submodules.error());
}

UpdateReport Update::run() {
    const bool anything = !res_.commits.isEmpty() || !res_.local_changes.isEmpty() ||
                          !res_.work.submodules_off_commit.isEmpty();
    if (anything) {
        // Read again now: the configuration, or the work under way, may have changed since the check.
        trust_ = examine_repository(res_.local_path, limits_.timeout_ms);
        if (const Outcome allowed = may_update(res_, trust_, limits_.timeout_ms); !allowed.ok()) {
            finish(UpdateStep::Verify, false, allowed.error());
            return report_;
        }
    }
    const bool pulled = res_.commits.isEmpty() || pull_step();
    // A pull that failed half way (a file it could not replace) leaves files of the new version
    // behind: the restore puts the tree back to HEAD too, and tells only when it had something to do.
    const bool edits = !res_.local_changes.isEmpty();
    if (!leave_tree_ && ((edits && !restored_) || !pulled)) restore(edits && !restored_);
    if (pulled) submodules_step();
    return report_;
}

} // namespace

UpdateReport update_repo(const RepoResult& res, const UpdateProgress& progress, const CommandLimits& limits) {
    const ForRepository asking(res.name);
    UpdateReport report = Update(res, progress, limits).run();
    log.info(repo_prefix(res.name) +
             QStringLiteral("MAJ unitaire terminee - %1")
                 .arg(report.outcome.ok() ? QStringLiteral("SUCCES") : QStringLiteral("ECHEC")));
    return report;
}

} // namespace vh
