/*
 * Saves edited files before something overwrites them, and prunes old copies. keep_edits offers
 * each file to the trash, checks that it really left, and otherwise copies it to a dated folder;
 * staged texts are read from git's index into that same folder. If anything can be kept nowhere,
 * put_back_from_trash undoes the moves made so far. The KeptEdits result carries the list that
 * both this undoing and the user's message rely on. sweep_old_backups reads the age of a folder
 * from its name, so naming and sweeping must share one date format.
 */
#include "kept_edits.h"

#include "core/file_ops.h"
#include "core/git.h"
#include "core/log.h"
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
    // exists() follows links and says no for a dangling one, hence the second test: such a name is
    // taken too.
    for (int n = 2; QFileInfo::exists(folder) || QFileInfo(folder).isSymLink(); ++n)
        folder = base + QStringLiteral("-%1").arg(n);
    return folder;
}

Outcome make_parent(const QString& target) {
    if (QDir().mkpath(QFileInfo(target).absolutePath())) return Outcome::success();
    return Outcome::failure(
        QStringLiteral("impossible de creer %1").arg(QDir::toNativeSeparators(QFileInfo(target).path())));
}

Outcome copy_into(const QString& source, const QString& target, int limit_ms) {
    if (const Outcome parent = make_parent(target); !parent.ok()) return parent;
    const Outcome copied = copy_as_is(source, target, limit_ms);
    // A truncated file left here could later pass for a good copy.
    if (!copied.ok() && file_kind(target) == FileKind::Regular) (void)remove_file(target); // a partial copy
    return copied;
}

// The text git has staged for file, written to target as git holds it.
Outcome copy_staged(const QString& work_tree, const QString& file, const QString& target, int limit_ms) {
    if (const Outcome parent = make_parent(target); !parent.ok()) return parent;
    QFile copy(target);
    // NewOnly makes the opening fail if the target exists, so a copy already kept is not
    // overwritten.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return Outcome::failure(copy.errorString());
    bool written = true;
    const GitResult shown =
        run_git({"cat-file", "blob", u':' + file},
                {.cwd = work_tree, .timeout_ms = limit_ms, .on_out = [&](const QByteArray& chunk) {
                     // Once a write falls short, written stays false and later chunks are dropped,
                     // so the copy cannot count as complete.
                     written = written && copy.write(chunk) == chunk.size();
                 }});
    // Buffered bytes may only meet a full disk at the flush, so success waits for it.
    if (shown.ok() && written && copy.flush()) return Outcome::success();
    copy.remove();
    return Outcome::failure(written ? shown.err : copy.errorString());
}

// The trash said it took the file: only true when the file left the working copy for a place it named.
bool really_in_trash(const QString& path, const Expected<QString>& trash) {
    if (!trash.ok()) return false;
    if (trash.value().isEmpty() || trash.value() == path || file_kind(path) != FileKind::Missing) {
        log.warning(QStringLiteral("Corbeille : %1 n'a pas quitte le depot, copie dans sauvegardes")
                        .arg(QDir::toNativeSeparators(path)));
        return false;
    }
    return true;
}

} // namespace

QString backup_root(const QString& repo_name) {
    return backups_dir() + u'/' + safe_folder_name(repo_name);
}

QString backups_dir() {
    return get_exe_dir() + QStringLiteral("/sauvegardes");
}

// Replaces first, trims next, then checks device names, since trimming can uncover one: "CON."
// becomes "CON", then "_CON". The part before the first dot decides, so "con.txt" gives
// "_con.txt". A name such as ".." is trimmed to nothing and becomes "_".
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
    // Read from the list, so once put_back_from_trash has taken every trash entry out, the message
    // no longer mentions the trash.
    const bool trash = std::any_of(kept.begin(), kept.end(), [](const KeptEdit& k) { return k.in_trash; });
    const QString folder = QDir::toNativeSeparators(backup_folder);
    if (trash && !backup_folder.isEmpty())
        return QStringLiteral("(copies dans la corbeille et dans %1)").arg(folder);
    if (trash) return QStringLiteral("(copies dans la corbeille)");
    if (!backup_folder.isEmpty()) return QStringLiteral("(copies dans %1)").arg(folder);
    return {};
}

KeptEdits keep_edits(const QString& work_tree, const KeepRequest& request) {
    KeptEdits result;
    // Picks the folder name at the first need and reuses it. Asking again after the first copy
    // would find that name taken and spread one restore over several folders. When the trash takes
    // everything, no folder is named or created.
    const auto dated_folder = [&] {
        if (result.backup_folder.isEmpty())
            result.backup_folder = fresh_dated_folder(request.root, request.now);
        return result.backup_folder;
    };
    // Only moves to the trash need undoing: a file copied to the backup folder is still in the
    // working copy. An entry that cannot be moved back stays in kept, so its place remains known.
    const auto give_up = [&](const QString& why) {
        result.error = why;
        put_back_from_trash(work_tree, result);
        return result;
    };
    for (const QString& file : request.files) {
        const QString path = work_tree + u'/' + file;
        // Renaming a FIFO would not open it, but nothing of it can be kept either.
        if (file_kind(path) == FileKind::Special)
            return give_up(
                QStringLiteral("%1 n'est ni un fichier ni un lien (tube, peripherique ou socket)").arg(file));
        const Expected<QString> trash = request.trash ? request.trash(path) : move_to_trash(path);
        if (really_in_trash(path, trash)) {
            result.kept << KeptEdit{file, trash.value(), true};
            continue;
        }
        const QString copy = dated_folder() + u'/' + file;
        const Outcome copied = copy_into(path, copy, request.copy_limit_ms);
        if (!copied.ok())
            return give_up(QStringLiteral("%1 ne peut etre mis ni dans la corbeille (%2) ni dans %3 (%4)")
                               .arg(file, trash.ok() ? QStringLiteral("le fichier est reste") : trash.error(),
                                    QDir::toNativeSeparators(result.backup_folder), copied.error()));
        result.kept << KeptEdit{file, copy, false};
    }
    // The index still holds the staged text although the loop above may have moved the file away.
    for (const QString& file : request.staged) {
        const QString copy = dated_folder() + u'/' + file + QStringLiteral(".index");
        const Outcome copied = copy_staged(work_tree, file, copy, request.copy_limit_ms);
        if (!copied.ok())
            return give_up(QStringLiteral("le texte indexe de %1 ne peut etre mis dans %2 (%3)")
                               .arg(file, QDir::toNativeSeparators(result.backup_folder), copied.error()));
        result.kept << KeptEdit{file + QStringLiteral(".index"), copy, false};
    }
    return result;
}

void put_back_from_trash(const QString& work_tree, KeptEdits& edits) {
    // The predicate does the move itself: an entry leaves the list only if its rename succeeded.
    // Backup copies fail the first test and are not touched.
    edits.kept.removeIf([&](const KeptEdit& kept) {
        return kept.in_trash && rename_file(kept.copy, work_tree + u'/' + kept.file).ok();
    });
}

void sweep_old_backups(const QString& root, const QDateTime& now) {
    const QDateTime limit = now.addDays(-BACKUP_DAYS_KEPT);
    if (file_kind(root) != FileKind::Folder) return; // a link is never followed, not even this one
    const QDir top(root);
    // Links are never followed: only what the program made here goes.
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks;
    for (const QString& repo : top.entryList(folders)) {
        QDir folder(top.filePath(repo));
        for (const QString& dated : folder.entryList(folders)) {
            // Only the first 17 characters are parsed, so a "-2" suffix does not matter. A folder
            // whose name does not start with such a date gives an invalid time and is left alone.
            const QDateTime when = QDateTime::fromString(dated.left(DATED_FORMAT.size()), DATED_FORMAT);
            if (when.isValid() && when < limit) QDir(folder.filePath(dated)).removeRecursively();
        }
        top.rmdir(repo); // only when empty
    }
}

} // namespace vh
