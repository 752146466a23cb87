#include "kept_edits.h"

#include "core/file_ops.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vh {

namespace {

const QString DATED_FORMAT = QStringLiteral("yyyy-MM-dd_HHmmss");

// A dated folder no earlier restore used: two restores in the same second get "-2", "-3", ...
QString fresh_dated_folder(const QString& root, const QDateTime& now) {
    const QString base = root + u'/' + now.toString(DATED_FORMAT);
    QString folder = base;
    for (int n = 2; QFileInfo::exists(folder) || QFileInfo(folder).isSymLink(); ++n)
        folder = base + QStringLiteral("-%1").arg(n);
    return folder;
}

Outcome copy_into(const QString& source, const QString& target) {
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return Outcome::failure(
            QStringLiteral("impossible de creer %1").arg(QDir::toNativeSeparators(QFileInfo(target).path())));
    QFile file(source);
    if (!file.copy(target)) return Outcome::failure(file.errorString());
    return Outcome::success();
}

} // namespace

QString backup_root(const QString& repo_name) {
    return backups_dir() + u'/' + safe_folder_name(repo_name);
}

QString backups_dir() {
    return get_exe_dir() + QStringLiteral("/sauvegardes");
}

QString safe_folder_name(const QString& name) {
    QString safe;
    for (const QChar c : name)
        safe += c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c) ? QChar(u'_') : c;
    // Windows drops trailing dots and spaces, which would make "a." and "a" one folder.
    while (safe.endsWith(u'.') || safe.endsWith(u' '))
        safe.chop(1);
    static const QStringList devices{"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                     "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                     "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    if (devices.contains(safe.section(u'.', 0, 0).trimmed(), Qt::CaseInsensitive)) safe.prepend(u'_');
    return safe.isEmpty() ? QStringLiteral("_") : safe;
}

QString KeptEdits::where() const {
    const bool trash = std::any_of(kept.begin(), kept.end(), [](const KeptEdit& k) { return k.in_trash; });
    const QString folder = QDir::toNativeSeparators(backup_folder);
    if (trash && !backup_folder.isEmpty())
        return QStringLiteral("(copies dans la corbeille et dans %1)").arg(folder);
    if (trash) return QStringLiteral("(copies dans la corbeille)");
    if (!backup_folder.isEmpty()) return QStringLiteral("(copies dans %1)").arg(folder);
    return {};
}

KeptEdits keep_edits(const QString& work_tree, const QStringList& files, const QString& root,
                     const QDateTime& now) {
    KeptEdits result;
    for (const QString& file : files) {
        const QString path = work_tree + u'/' + file;
        const Expected<QString> trash = move_to_trash(path);
        if (trash.ok()) {
            result.kept << KeptEdit{file, trash.value(), true};
            continue;
        }
        if (result.backup_folder.isEmpty()) result.backup_folder = fresh_dated_folder(root, now);
        const QString copy = result.backup_folder + u'/' + file;
        const Outcome copied = copy_into(path, copy);
        if (copied.ok()) {
            result.kept << KeptEdit{file, copy, false};
            continue;
        }
        result.error =
            QStringLiteral("%1 ne peut etre mis ni dans la corbeille (%2) ni dans %3 (%4)")
                .arg(file, trash.error(), QDir::toNativeSeparators(result.backup_folder), copied.error());
        put_back_from_trash(work_tree, result);
        return result;
    }
    return result;
}

void put_back_from_trash(const QString& work_tree, KeptEdits& edits) {
    edits.kept.removeIf([&](const KeptEdit& kept) {
        return kept.in_trash && rename_file(kept.copy, work_tree + u'/' + kept.file).ok();
    });
}

void sweep_old_backups(const QString& root, const QDateTime& now) {
    const QDateTime limit = now.addDays(-BACKUP_DAYS_KEPT);
    const QDir top(root);
    // Links are never followed: only what the program made here goes.
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks;
    for (const QString& repo : top.entryList(folders)) {
        QDir folder(top.filePath(repo));
        for (const QString& dated : folder.entryList(folders)) {
            const QDateTime when = QDateTime::fromString(dated.left(DATED_FORMAT.size()), DATED_FORMAT);
            if (when.isValid() && when < limit) QDir(folder.filePath(dated)).removeRecursively();
        }
        top.rmdir(repo); // only when empty
    }
}

} // namespace vh
