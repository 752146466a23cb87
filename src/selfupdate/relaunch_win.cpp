#include "relaunch.h"

#include "core/windows_error.h"

#include <QDir>
#include <QFileInfo>

#include <optional>
#include <string>

#include <windows.h>

namespace vh {

namespace {

const wchar_t* wide(const QString& text) {
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// text in a code page, or nothing when the page lacks a character: checked by decoding it again, since
// a best-fit or replacement character would name another file.
static_assert(NO_BEST_FIT_CHARS == WC_NO_BEST_FIT_CHARS);

std::optional<QByteArray> in_code_page(const QString& text, UINT page) {
    const CodePageConversion how = code_page_conversion(page);
    const int size =
        WideCharToMultiByte(page, how.flags, wide(text), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0 && !text.isEmpty()) return std::nullopt;
    QByteArray bytes(size, '\0');
    BOOL used_default = FALSE;
    if (WideCharToMultiByte(page, how.flags, wide(text), int(text.size()), bytes.data(), size, nullptr,
                            how.report_default ? &used_default : nullptr) != size ||
        used_default)
        return std::nullopt;
    const int back = MultiByteToWideChar(page, 0, bytes.constData(), int(bytes.size()), nullptr, 0);
    std::wstring decoded(size_t(std::max(back, 0)), L'\0');
    MultiByteToWideChar(page, 0, bytes.constData(), int(bytes.size()), decoded.data(), back);
    if (QString::fromStdWString(decoded) != text) return std::nullopt;
    return bytes;
}

QString short_path(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    const DWORD size = GetShortPathNameW(wide(native), nullptr, 0);
    if (size == 0) return {};
    std::wstring buffer(size, L'\0');
    const DWORD n = GetShortPathNameW(wide(native), buffer.data(), size);
    return n > 0 && n < size ? QString::fromWCharArray(buffer.data(), int(n)) : QString();
}

QString system_folder() {
    wchar_t buffer[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? QString::fromWCharArray(buffer, int(n))
                                 : QStringLiteral("C:\\Windows\\System32");
}

} // namespace

Expected<QByteArray> relaunch_script_bytes(const QString& exe_path) {
    const QFileInfo exe(exe_path);
    const QString exe_name = exe.fileName();
    const QString old_name = QFileInfo(old_exe_path(exe_path)).fileName();
    const QString folder = QDir::toNativeSeparators(exe.path());
    // The page cmd reads batch files with, unless the script says otherwise: its first line does.
    const UINT page = GetOEMCP();
    if (auto bytes = in_code_page(relaunch_script(folder, exe_name, old_name, page), page)) return *bytes;
    // Characters the page lacks: the folder's 8.3 name, when the volume keeps them.
    const QString short_folder = short_path(folder);
    if (!short_folder.isEmpty())
        if (auto bytes = in_code_page(relaunch_script(short_folder, exe_name, old_name, page), page))
            return *bytes;
    return Expected<QByteArray>::failure(
        QStringLiteral("le chemin %1 ne s'ecrit pas dans la page de code %2 de la console et n'a pas de "
                       "nom court ; deplacez le programme dans un dossier au nom sans caracteres speciaux")
            .arg(QDir::toNativeSeparators(exe_path))
            .arg(GetOEMCP()));
}

Outcome start_script(const QString& script_path) {
    // cmd itself, never a cmd.exe of the program folder or of the current folder; /d: no AutoRun
    // command; /v:off: '!' in a path stays plain. Quoted twice: /c drops the outer pair.
    QString cmd = qEnvironmentVariable("ComSpec");
    if (!QFileInfo(cmd).isAbsolute() || !QFileInfo(cmd).isFile())
        cmd = system_folder() + QStringLiteral("\\cmd.exe");
    cmd = QDir::toNativeSeparators(cmd);
    QString command_line = QStringLiteral("\"%1\" /d /v:off /c \"\"%2\"\"").arg(cmd, script_path);
    // No handles passed: cmd gets a console of its own, without a window, that timeout can wait on.
    // Its current folder is the system one, so that nothing of the program folder runs by its name.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const QString folder = system_folder();
    if (!CreateProcessW(wide(cmd), reinterpret_cast<wchar_t*>(command_line.data()), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, wide(folder), &startup, &info))
        return Outcome::failure(windows_error_text(GetLastError()));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return Outcome::success();
}

} // namespace vh
