#include "relaunch.h"

#include <QDir>
#include <QProcess>

namespace vh {

QString script_exe_path(const QString& exe_path) {
    return QDir::toNativeSeparators(exe_path);
}

// Reached only when a target asks for the Windows steps here (tests): there is no cmd, and the start
// fails with its reason.
void set_script_command(QProcess& cmd, const QString& script_path) {
    cmd.setProgram(QStringLiteral("cmd"));
    cmd.setArguments({QStringLiteral("/c"), script_path});
}

} // namespace vh
