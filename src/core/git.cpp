#include "git.h"

#include "log.h"
#include "process_tree.h"
#include "redact.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace vh {

namespace {

GitResult failure(int code, const QString& err) { return {code, {}, err}; }

} // namespace

QString decode_git_output(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.trimmed();
}

GitResult run_git(const QStringList& args, const QString& cwd, int timeout_ms) {
    const QString shown_args = mask_password(args.join(u' '));
    log.debug(QStringLiteral("git %1 (cwd=%2)").arg(shown_args, cwd.isEmpty() ? QStringLiteral("None") : cwd));

    const QString git = QStandardPaths::findExecutable(QStringLiteral("git"));
    if (git.isEmpty()) {
        log.error(QStringLiteral("Git non trouve dans le PATH"));
        return failure(-1, QStringLiteral("Git n'est pas installe ou pas dans le PATH."));
    }
    if (!cwd.isEmpty() && !QFileInfo(cwd).isDir()) {
        const QString err = QStringLiteral("Le dossier de travail n'existe pas : %1").arg(cwd);
        log.error(QStringLiteral("git %1 : %2").arg(shown_args, err));
        return failure(1, err);
    }

    QStringList full_args;
    if (!cwd.isEmpty()) {
        // Accept this one repository whoever owns it; keep file names and subjects unquoted.
        full_args << QStringLiteral("-c") << QStringLiteral("safe.directory=") + QDir::fromNativeSeparators(cwd)
                  << QStringLiteral("-c") << QStringLiteral("core.quotepath=false");
    }
    full_args << args;

    QProcess process;
    process.setProgram(git);
    process.setArguments(full_args);
    if (!cwd.isEmpty()) process.setWorkingDirectory(cwd);
    // Never wait for a prompt: no input, no terminal prompt. Credential helpers still answer.
    process.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    process.setProcessEnvironment(env);
    configure_new_group(process);

    process.start();
    if (!process.waitForStarted(timeout_ms)) {
        const QString err = QStringLiteral("Impossible de lancer git : %1").arg(process.errorString());
        log.error(QStringLiteral("git %1 : %2").arg(shown_args, err));
        return failure(1, err);
    }
    ProcessGroup group = join_group(process);

    if (!process.waitForFinished(timeout_ms) && process.state() != QProcess::NotRunning) {
        // Helpers such as git-remote-http go too, not only git.
        kill_group(group);
        process.kill();
        process.waitForFinished(5000);
        close_group(group);
        log.error(QStringLiteral("Timeout: git %1").arg(shown_args));
        return failure(1, QStringLiteral("Timeout"));
    }
    close_group(group);

    GitResult result;
    result.out = decode_git_output(process.readAllStandardOutput());
    result.err = mask_password(decode_git_output(process.readAllStandardError()));
    result.code = process.exitCode();
    if (process.exitStatus() == QProcess::CrashExit) {
        result.code = result.code != 0 ? result.code : 1;
        if (result.err.isEmpty()) result.err = QStringLiteral("git s'est arrete anormalement.");
    }
    if (result.code != 0 && !result.err.isEmpty())
        log.warning(QStringLiteral("git %1 erreur: %2").arg(args.value(0), result.err));
    return result;
}

} // namespace vh
