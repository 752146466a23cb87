/*
 * Carries out file operations through the Windows API where Qt's own calls hide an error code, a
 * sharing mode or a link, and through QFile elsewhere. Paths go to the system with native
 * separators, as wide text borrowed from a QString. Most failures of system calls become readable
 * text in the returned Outcome. The copy first classifies its source, since a link and a device
 * each need their own treatment.
 */
#include "file_ops.h"
#include "windows_error.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace vh {

namespace {

// Nothing is copied: the pointer is good only while text lives unchanged, so callers keep the
// converted path in a local or use it within the same full expression.
const wchar_t* wide(const QString& text) {
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

} // namespace

QString windows_error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, hence the address passed as if it were the text, and
    // LocalFree below. Inserts are ignored because no arguments are supplied for them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = n > 0 ? QString::fromWCharArray(buffer, int(n)).trimmed() : QString();
    if (buffer) LocalFree(buffer);
    return text.isEmpty() ? QStringLiteral("erreur %1").arg(code)
                          : QStringLiteral("%1 (%2)").arg(text).arg(code);
}

Outcome rename_file(const QString& from, const QString& to) {
    const QString native_from = QDir::toNativeSeparators(from);
    const QString native_to = QDir::toNativeSeparators(to);
    // With no flags, an existing target makes the move fail instead of being replaced, and so does
    // a target on another volume.
    if (MoveFileExW(wide(native_from), wide(native_to), 0)) return Outcome::success();
    return Outcome::failure(windows_error_text(GetLastError()));
}

Outcome remove_file(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    if (DeleteFileW(wide(native))) return Outcome::success();
    const DWORD code = GetLastError();
    // A file already gone is the result wanted; a missing parent folder gives another code and
    // stays a failure.
    if (code == ERROR_FILE_NOT_FOUND) return Outcome::success();
    return Outcome::failure(windows_error_text(code));
}

Outcome open_for_append(QFile& file) {
    // Qt opens with GENERIC_WRITE and seeks to the end once: two writers would overwrite each other's
    // lines. A handle with FILE_APPEND_DATA alone writes at the end every time.
    const QString native = QDir::toNativeSeparators(file.fileName());
    const HANDLE handle = CreateFileW(wide(native), FILE_APPEND_DATA | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Outcome::failure(windows_error_text(GetLastError()));
    // From here the descriptor owns the handle: a later failure closes the descriptor, never the
    // handle as well.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_WRONLY);
    if (fd < 0) {
        CloseHandle(handle);
        return Outcome::failure(QStringLiteral("_open_osfhandle a echoue"));
    }
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return Outcome::failure(file.errorString());
    }
    return Outcome::success();
}

const bool HELD_FILES_RESIST_REMOVAL = true;

bool held_open(const QString& path) {
    // Opened for deletion and shared with nobody: refused while anyone else has it open without
    // sharing deletion, which is what git would meet when it replaces the file.
    const QString native = QDir::toNativeSeparators(path);
    // Asking for DELETE access removes nothing. Backup semantics let a folder be opened too.
    const HANDLE handle =
        CreateFileW(wide(native), DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    const DWORD code = GetLastError();
    // Other refusals, such as a missing file or denied access, don't count as held.
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

FileKind file_kind(const QString& path) {
    const DWORD attributes = GetFileAttributesW(wide(QDir::toNativeSeparators(path)));
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::Missing;
    // Tested before the folder bit: a link to a folder carries both, and would otherwise pass for
    // a real folder.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Special;
    return FileKind::Regular;
}

Outcome copy_as_is(const QString& source, const QString& target, int deadline_ms) {
    const FileKind kind = file_kind(source);
    if (kind == FileKind::Special)
        return Outcome::failure(QStringLiteral("ni fichier ni lien (peripherique), non copie"));
    if (kind == FileKind::Link) {
        // Making a link needs a privilege users rarely have: its target as text, as git writes it.
        QFile copy(target);
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return Outcome::failure(copy.errorString());
        copy.write(QDir::fromNativeSeparators(QFileInfo(source).symLinkTarget()).toUtf8());
        return copy.flush() ? Outcome::success() : Outcome::failure(copy.errorString());
    }
    QFile in(source);
    QFile out(target);
    const qint64 size = QFileInfo(source).size();
    // The source is opened first, so one that can't be read leaves no empty target behind.
    if (!in.open(QIODevice::ReadOnly)) return Outcome::failure(in.errorString());
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return Outcome::failure(out.errorString());
    QElapsedTimer clock;
    clock.start();
    // The size read at the start bounds the copy, so a file that keeps growing can't prolong it:
    // 150000 bytes go as 65536, 65536 and 18928. The deadline is checked between chunks, and
    // stopping there leaves the partial target in place.
    for (qint64 left = size; left > 0;) {
        if (clock.elapsed() > deadline_ms)
            return Outcome::failure(QStringLiteral("copie arretee apres %1 s").arg(deadline_ms / 1000));
        const QByteArray chunk = in.read(std::min<qint64>(left, 65536));
        if (chunk.isEmpty()) break; // shorter than it was: what is there is the edit
        if (out.write(chunk) != chunk.size()) return Outcome::failure(out.errorString());
        left -= chunk.size();
    }
    // Buffered bytes may reach the disk only now, so a late write error shows up here.
    return out.flush() ? Outcome::success() : Outcome::failure(out.errorString());
}

Expected<QString> move_to_trash(const QString& path) {
    QFile file(path);
    if (!file.moveToTrash()) return Expected<QString>::failure(file.errorString());
    // On success Qt has changed the name to the file's place in the trash, where the system
    // reports it.
    return file.fileName();
}

} // namespace vh
