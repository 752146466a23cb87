/*
 * Restarts the program once an update is in place, and notices later when that restart never ran.
 * relaunch_program either starts the executable directly or takes the script's bytes from
 * relaunch_script_bytes, writes them to the program folder and hands the path to start_script. The
 * platform half calls back into relaunch_script for the text. The script file itself is the only
 * trace kept between runs: relaunch_that_did_not_happen looks for it by the same name.
 */
#include "relaunch.h"

#include "core/file_ops.h"
#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace vh {

namespace {

Outcome failed(const QString& why) {
    log.error(QStringLiteral("Auto-update: relance impossible: %1").arg(why));
    return Outcome::failure(why);
}

} // namespace

std::optional<QString> relaunch_that_did_not_happen(const QString& folder, const QDateTime& now) {
    const QString script = folder + u'/' + QLatin1String(RELAUNCH_SCRIPT_NAME);
    const QFileInfo info(script);
    // A script 59 s old may still be the one at work and is left alone; at 60 s it counts as
    // stuck. A modification time in the future gives a negative age, so it is left alone too.
    if (file_kind(script) != FileKind::Regular || info.lastModified().secsTo(now) < RELAUNCH_SCRIPT_SECONDS)
        return std::nullopt;
    (void)remove_file(script);
    return QStringLiteral("Le redemarrage apres la mise a jour du programme n'a pas eu lieu : %1 n'a pas pu "
                          "s'executer (une regle de securite, AppLocker ou WDAC, le bloque peut-etre). La "
                          "nouvelle version est en place ; voir le guide d'installation (README).")
        .arg(QLatin1String(RELAUNCH_SCRIPT_NAME));
}

CodePageConversion code_page_conversion(unsigned code_page) {
    const bool flags_refused = code_page == 42 || code_page == 65000 || code_page == 65001 ||
                               code_page == 54936 || (code_page >= 50220 && code_page <= 50229) ||
                               (code_page >= 57002 && code_page <= 57011);
    if (flags_refused) return {0, false};
    return {NO_BEST_FIT_CHARS, true};
}

// The loop tries the delete at most 30 times, with 29 one-second waits between, then starts the
// program even if the old file remains. %essais% and %~f0 reach cmd untouched, as arg() fills only
// a '%' followed by a digit.
QString relaunch_script(const QString& folder, const QString& exe_name, const QString& old_name,
                        unsigned code_page) {
    QString dir = folder;
    // "C:\Tools\" loses its last separator, while "C:\" (3 characters) keeps it because it names
    // the root.
    if (dir.endsWith(u'\\') && dir.size() > 3) dir.chop(1);
    if (dir.endsWith(u':')) dir += u'\\'; // "C:" alone would be the current folder of C:
    const QString sep = dir.endsWith(u'\\') ? QString() : QStringLiteral("\\");
    QString exe = dir + sep + exe_name;
    QString old = dir + sep + old_name;
    // Doubled only now: done before exe and old were built from dir, the folder's '%' would be
    // doubled twice in them.
    for (QString* text : {&dir, &exe, &old})
        text->replace(u'%', QLatin1String("%%"));
    // The old program runs from its ".old" file until it ends: then that file can be deleted.
    return QStringLiteral("@echo off\r\n"
                          "chcp %4 >nul\r\n"
                          "setlocal\r\n"
                          "set /a essais=0\r\n"
                          ":attente\r\n"
                          "del \"%1\" 2>nul\r\n"
                          "if not exist \"%1\" goto relance\r\n"
                          "set /a essais+=1\r\n"
                          "if %essais% geq 30 goto relance\r\n"
                          "timeout /t 1 /nobreak >nul\r\n"
                          "goto attente\r\n"
                          ":relance\r\n"
                          "start \"\" /d \"%2\" \"%3\"\r\n"
                          "del \"%~f0\"\r\n")
        .arg(old, dir, exe)
        .arg(code_page);
}

Outcome relaunch_program(const SelfUpdateTarget& target) {
    log.info(QStringLiteral("Auto-update: relance de %1").arg(QDir::toNativeSeparators(target.exe_path)));
    if (!target.windows_file_steps) {
        if (!QProcess::startDetached(target.exe_path, {}, target.program_folder))
            return failed(QStringLiteral("Impossible de lancer %1").arg(target.exe_path));
        return Outcome::success();
    }

    // Built before the file is opened, so a path that cannot be encoded leaves no empty script
    // behind.
    const Expected<QByteArray> text = relaunch_script_bytes(target.exe_path);
    if (!text.ok()) return failed(text.error());
    const QString script_path =
        QDir::toNativeSeparators(target.program_folder + u'/' + QLatin1String(RELAUNCH_SCRIPT_NAME));
    QFile script(script_path);
    // The flush brings out a write error, such as a full disk, before cmd is started on a
    // truncated script.
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate) || script.write(text.value()) < 0 ||
        !script.flush())
        return failed(QStringLiteral("Impossible d'ecrire %1 : %2").arg(script_path, script.errorString()));
    script.close();

    // Success means only that cmd started, not that the new program did.
    if (const Outcome started = start_script(script_path); !started.ok())
        return failed(QStringLiteral("Impossible de lancer cmd : %1").arg(started.error()));
    return Outcome::success();
}

} // namespace vh
