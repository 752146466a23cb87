#include "git.h"

#include "log.h"
#include "process.h"
#include "redact.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vh {

namespace {

GitResult failure(int code, const QString& err) {
    return {code, {}, err};
}

} // namespace

QString decode_git_output(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    // NUL-separated output ("-z") carries file names whole, line breaks included: kept as it is.
    if (!bytes.contains('\0')) text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.trimmed();
}

GitResult run_git(const QStringList& args, const QString& cwd, int timeout_ms) {
    const QString shown_args = mask_password(args.join(u' '));
    log.debug(
        QStringLiteral("git %1 (cwd=%2)").arg(shown_args, cwd.isEmpty() ? QStringLiteral("None") : cwd));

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
        full_args << QStringLiteral("-c")
                  << QStringLiteral("safe.directory=") + QDir::fromNativeSeparators(cwd)
                  << QStringLiteral("-c") << QStringLiteral("core.quotepath=false");
    }
    full_args << args;

    const ProcessOutcome run = run_process(git, full_args, cwd, timeout_ms);
    if (!run.started) {
        const QString err = QStringLiteral("Impossible de lancer git : %1").arg(run.start_error);
        log.error(QStringLiteral("git %1 : %2").arg(shown_args, err));
        return failure(1, err);
    }
    if (run.timed_out) {
        log.error(QStringLiteral("Timeout: git %1").arg(shown_args));
        return failure(1, QStringLiteral("Timeout"));
    }

    GitResult result;
    result.out = decode_git_output(run.out);
    result.err = mask_password(decode_git_output(run.err));
    result.code = run.exit_code;
    if (run.crashed) {
        result.code = result.code != 0 ? result.code : 1;
        if (result.err.isEmpty()) result.err = QStringLiteral("git s'est arrete anormalement.");
    }
    if (result.code != 0 && !result.err.isEmpty())
        log.warning(QStringLiteral("git %1 erreur: %2").arg(args.value(0), result.err));
    return result;
}

} // namespace vh
