#pragma once

#include "core/outcome.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vh {

// Where a repository's edits are copied when the trash cannot take them: "sauvegardes/<name>" in the
// program folder.
QString backup_root(const QString& repo_name);

// A name as one folder name on any system: no separator, no character Windows refuses, no "." or
// "..", no device name.
QString safe_folder_name(const QString& name);

// Where one edited file went.
struct KeptEdit {
    QString file; // in the working copy, '/' separated, as git names it
    QString copy; // the copy's full path
    bool in_trash = false;
};

struct KeptEdits {
    QList<KeptEdit> kept;
    QString backup_folder; // the dated folder, when a file went there
    QString error;         // why a file could be kept nowhere; then every file is back where it was

    // "(copies dans la corbeille)", "(copies dans {dossier})", both, or empty when nothing was kept.
    QString where() const;
};

// Where a file goes to the trash (move_to_trash; tests give a trash of their own).
using Trash = std::function<Expected<QString>(const QString& path)>;

// Keeps each of files (relative to work_tree) before a restore writes over them: in the system's
// trash under its own name, or where the trash cannot take it (a network share, a system without
// one) or says it did without the file leaving, in a copy under
// "<root>/<AAAA-MM-JJ_HHMMSS>/<path in the repository>" (a link copied as a link, each copy stopped
// after copy_limit_ms). A file moved to the trash is gone from the working copy until the restore puts
// the committed version back. When a file can be kept nowhere (a FIFO, a device or a socket is never
// opened), the files already in the trash come back and the error says why.
// staged: files whose staged text differs from the file; that text is kept too, as "<file>.index" in
// the dated folder.
struct KeepRequest {
    QStringList files;
    QStringList staged;
    QString root;
    int copy_limit_ms = 10 * 60 * 1000;
    QDateTime now = QDateTime::currentDateTime();
    Trash trash;
};
KeptEdits keep_edits(const QString& work_tree, const KeepRequest& request);

// Moves the files kept in the trash back to the working copy where nothing took their place (a restore
// that could not run); they leave the list. Copies in the backup folder stay where they are.
void put_back_from_trash(const QString& work_tree, KeptEdits& edits);

inline constexpr int BACKUP_DAYS_KEPT = 30;

// Removes the dated folders under "<root>/<repository>/" older than BACKUP_DAYS_KEPT days, and
// repository folders left empty.
void sweep_old_backups(const QString& root, const QDateTime& now = QDateTime::currentDateTime());

// "<program folder>/sauvegardes".
QString backups_dir();

} // namespace vh
