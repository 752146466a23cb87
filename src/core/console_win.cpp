/*
 * Switches the console to UTF-8 first through a hidden cmd child, then by a direct call that runs
 * even if the child failed.
 */
#include "console.h"

#include "process.h"

#include <QProcess>

#include <windows.h>

namespace vh {

void set_console_utf8() {
    QProcess chcp;
    chcp.setProgram(QStringLiteral("cmd"));
    // Native arguments reach cmd unquoted, so it still parses the redirections itself.
    chcp.setNativeArguments(QStringLiteral("/c chcp 65001 >nul 2>&1"));
    chcp.setStandardInputFile(QProcess::nullDevice());
    chcp.setStandardOutputFile(QProcess::nullDevice());
    chcp.setStandardErrorFile(QProcess::nullDevice());
    hide_console_window(chcp);
    chcp.start();
    // Blocks two seconds at most; a child still running is killed when chcp is destroyed.
    chcp.waitForFinished(2000);
    SetConsoleOutputCP(CP_UTF8);
}

} // namespace vh
