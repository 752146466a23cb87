#include "relaunch.h"

#include <QDir>
#include <QProcess>
#include <QStringEncoder>

#include <windows.h>

namespace vh {

QString script_exe_path(const QString& exe_path) {
    const QString native = QDir::toNativeSeparators(exe_path);
    QStringEncoder encoder(QStringEncoder::System);
    (void)encoder(native);
    if (encoder.hasError()) {
        wchar_t buffer[MAX_PATH * 2];
        const DWORD n = GetShortPathNameW(reinterpret_cast<LPCWSTR>(native.utf16()), buffer, MAX_PATH * 2);
        if (n > 0 && n < MAX_PATH * 2) return QString::fromWCharArray(buffer, n);
    }
    return native;
}

void set_script_command(QProcess& cmd, const QString& script_path) {
    cmd.setProgram(QStringLiteral("cmd"));
    // Quoted twice: cmd /c drops the outer pair, so a folder holding '&' or '(' still runs.
    cmd.setNativeArguments(QStringLiteral("/c \"\"%1\"\"").arg(script_path));
}

} // namespace vh
