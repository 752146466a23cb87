#include "relaunch.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace vh {

Expected<QByteArray> relaunch_script_bytes(const QString& exe_path) {
    const QFileInfo exe(exe_path);
    return relaunch_script(QDir::toNativeSeparators(exe.path()), exe.fileName(),
                           QFileInfo(old_exe_path(exe_path)).fileName(), 65001)
        .toUtf8();
}

// Reached only when a target asks for the Windows steps here (tests): there is no cmd, and the start
// fails with its reason.
Outcome start_script(const QString& script_path) {
    QProcess cmd;
    cmd.setProgram(QStringLiteral("cmd"));
    cmd.setArguments({QStringLiteral("/d"), QStringLiteral("/c"), script_path});
    return cmd.startDetached() ? Outcome::success() : Outcome::failure(cmd.errorString());
}

} // namespace vh
