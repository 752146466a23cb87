#include "file_ops.h"
#include "windows_error.h"

#include <QDir>
#include <QFile>

#include <windows.h>

namespace vh {

namespace {

const wchar_t* wide(const QString& text) {
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

} // namespace

QString windows_error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = n > 0 ? QString::fromWCharArray(buffer, int(n)).trimmed() : QString();
    if (buffer) LocalFree(buffer);
    return text.isEmpty() ? QStringLiteral("erreur %1").arg(code)
                          : QStringLiteral("%1 (%2)").arg(text).arg(code);
}

QString rename_file(const QString& from, const QString& to) {
    const QString native_from = QDir::toNativeSeparators(from);
    const QString native_to = QDir::toNativeSeparators(to);
    return MoveFileExW(wide(native_from), wide(native_to), 0) ? QString()
                                                              : windows_error_text(GetLastError());
}

QString remove_file(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    if (DeleteFileW(wide(native))) return {};
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? QString() : windows_error_text(code);
}

QString move_to_trash(const QString& path, QString* in_trash) {
    QFile file(path);
    if (!file.moveToTrash()) return file.errorString();
    *in_trash = file.fileName();
    return {};
}

} // namespace vh
