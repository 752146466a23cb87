/*
 * Runs one child to its end and gathers its output, exit code and way of ending. The calls keep a
 * fixed order: the group is configured before the start, joined once there is a process id, killed
 * only at the time limit and closed after the wait, whichever way that went.
 */
#include "process.h"

#include "process_tree.h"

#include <QProcess>

namespace vh {

ProcessOutcome run_process(const QString& program, const QStringList& args, const QString& cwd, int timeout_ms) {
    ProcessOutcome outcome;
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    if (!cwd.isEmpty()) process.setWorkingDirectory(cwd);
    // Never wait for a prompt: no input, no terminal prompt. Credential helpers still answer.
    process.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    process.setProcessEnvironment(env);
    configure_new_group(process);

    process.start();
    if (!process.waitForStarted(timeout_ms)) {
        outcome.start_error = process.errorString();
        return outcome;
    }
    outcome.started = true;
    ProcessGroup group = join_group(process);
    // waitForFinished also returns false when the child has already ended, so the state is checked
    // before this counts as a time-out.
    if (!process.waitForFinished(timeout_ms) && process.state() != QProcess::NotRunning) {
        kill_group(group);
        process.kill();
        process.waitForFinished(5000);
        outcome.timed_out = true;
    }
    close_group(group);
    if (outcome.timed_out) return outcome;
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    outcome.exit_code = process.exitCode();
    outcome.crashed = process.exitStatus() == QProcess::CrashExit;
    return outcome;
}

} // namespace vh
