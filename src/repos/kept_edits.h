#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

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

// Keeps each of files (relative to work_tree) before a restore writes over them: in the system's
// trash under its own name, or where the trash cannot take it (a network share, a system without
// one) in a copy under "<root>/<AAAA-MM-JJ_HHMMSS>/<path in the repository>". A file moved to the
// trash is gone from the working copy until the restore puts the committed version back. When a file
// can be kept nowhere, the files already in the trash come back and the error says why.
KeptEdits keep_edits(const QString& work_tree, const QStringList& files, const QString& root,
                     const QDateTime& now = QDateTime::currentDateTime());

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
