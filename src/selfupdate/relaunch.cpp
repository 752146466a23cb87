#include "relaunch.h"

#include "core/log.h"
#include "core/process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>

namespace vh {

namespace {

RelaunchOutcome failed(const QString& why) {
    log.error(QStringLiteral("Auto-update: relance impossible: %1").arg(why));
    return {false, why};
}

} // namespace

QByteArray relaunch_script(const QString& exe_text) {
    QString exe = exe_text;
    exe.replace(u'%', QLatin1String("%%"));
    const QString text = QStringLiteral("@echo off\r\n"
                                        "timeout /t 1 /nobreak >nul\r\n"
                                        "start \"\" \"%1\"\r\n"
                                        "del \"%1.old\" 2>nul\r\n"
                                        "del \"%~f0\"\r\n")
                             .arg(exe);
    QStringEncoder encoder(QStringEncoder::System);
    return encoder(text);
}

RelaunchOutcome relaunch_program(const SelfUpdateTarget& target) {
    log.info(QStringLiteral("Auto-update: relance de %1").arg(QDir::toNativeSeparators(target.exe_path)));
    if (!target.windows_file_steps) {
        if (!QProcess::startDetached(target.exe_path, {}, target.program_folder))
            return failed(QStringLiteral("Impossible de lancer %1").arg(target.exe_path));
        return {true, {}};
    }

    const QString script_path =
        QDir::toNativeSeparators(target.program_folder + u'/' + QLatin1String(RELAUNCH_SCRIPT_NAME));
    QFile script(script_path);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        script.write(relaunch_script(script_exe_path(target.exe_path))) < 0 || !script.flush())
        return failed(QStringLiteral("Impossible d'ecrire %1 : %2").arg(script_path, script.errorString()));
    script.close();

    QProcess cmd;
    set_script_command(cmd, script_path);
    cmd.setWorkingDirectory(target.program_folder);
    cmd.setStandardInputFile(QProcess::nullDevice());
    hide_console_window(cmd);
    if (!cmd.startDetached())
        return failed(QStringLiteral("Impossible de lancer cmd : %1").arg(cmd.errorString()));
    return {true, {}};
}

RelaunchOutcome relaunch_program() {
    return relaunch_program(running_program());
}

} // namespace vh
