#pragma once

#include "self_update.h"

#include <QByteArray>
#include <QString>

class QProcess;

namespace vh {

struct RelaunchOutcome {
    bool ok = false;
    QString error; // why the program could not be started again
};

// Starts the updated program without waiting. With the Windows steps: writes _update.bat in the
// program folder and runs it through cmd without a window; it waits a second, starts the executable,
// deletes the old file and itself. Elsewhere: starts the executable again, detached, in its folder.
RelaunchOutcome relaunch_program(const SelfUpdateTarget& target);
RelaunchOutcome relaunch_program();

// The five lines of _update.bat, CR LF ended, in the system's code page. exe_text is the path as the
// script should name it; its '%' are doubled so that cmd does not expand them.
QByteArray relaunch_script(const QString& exe_text);

// The executable's path as the script names it: its short (8.3) form on Windows when the code page
// cannot hold the path.
QString script_exe_path(const QString& exe_path);

// Sets cmd up to run the script (platform half).
void set_script_command(QProcess& cmd, const QString& script_path);

inline constexpr const char* RELAUNCH_SCRIPT_NAME = "_update.bat";

} // namespace vh
