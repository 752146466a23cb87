#include "actions.h"

#include "core/log.h"
#include "core/paths.h"
#include "core/redact.h"

#include <QDir>
#include <QFileInfo>

namespace vh {

namespace {

ActionResult outcome(const GitResult& r) {
    return {r.code == 0, r.out, r.err};
}

void remove_clone_leftovers(const QString& local_path, bool existed_empty) {
    QDir folder(local_path);
    if (!existed_empty) {
        folder.removeRecursively();
        return;
    }
    for (const QFileInfo& entry :
         folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

} // namespace

ActionResult do_clone(const RepoEntry& repo, int timeout_ms) {
    const QString local_path = resolve_relative(repo.path);
    log.info(QStringLiteral("Clonage: %1 -> %2").arg(mask_password(repo.url), local_path));

    const QFileInfo before(local_path);
    const bool existed = before.exists() || before.isSymLink();
    const bool existed_empty = is_empty_folder(local_path);

    // "--": a URL starting with "-" is never read as an option.
    const GitResult r = run_git({"clone", "--", repo.url, local_path}, {}, timeout_ms);
    if (r.code == 0) {
        log.info(QStringLiteral("Clonage reussi: %1").arg(local_path));
    } else {
        log.error(QStringLiteral("Clonage echoue: %1").arg(r.err));
        if (!existed || existed_empty) remove_clone_leftovers(local_path, existed_empty);
    }
    return outcome(r);
}

ActionResult do_pull(const QString& local_path, const QString& branch, int timeout_ms) {
    log.info(QStringLiteral("Pull: %1 (branche %2)").arg(local_path, branch));
    const GitResult r = run_git({"pull", "origin", branch}, local_path, timeout_ms);
    if (r.code == 0)
        log.info(QStringLiteral("Pull reussi: %1").arg(local_path));
    else
        log.error(QStringLiteral("Pull echoue: %1").arg(r.err));
    return outcome(r);
}

ActionResult do_restore(const QString& local_path, int timeout_ms) {
    log.info(QStringLiteral("Restauration: %1").arg(local_path));
    const GitResult r = run_git({"checkout", "--", "."}, local_path, timeout_ms);
    if (r.code == 0)
        log.info(QStringLiteral("Restauration reussie: %1").arg(local_path));
    else
        log.error(QStringLiteral("Restauration echouee: %1").arg(r.err));
    return outcome(r);
}

} // namespace vh
