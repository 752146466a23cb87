#include "process.h"

#include <QProcess>

#include <windows.h>

namespace vh {

namespace {

// The child and everything it starts, in one job that a time-out terminates. The job is not killed
// when its handle closes: a pull still running when the program ends finishes.
HANDLE join_job(const QProcess& process) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(process.processId()));
    if (!child || !AssignProcessToJobObject(job, child)) {
        if (child) CloseHandle(child);
        CloseHandle(job);
        return nullptr;
    }
    CloseHandle(child);
    return job;
}

} // namespace

void hide_console_window(QProcess& process) {
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
}

ProcessOutcome run_process(const QString& program, const QStringList& args, const QString& cwd,
                           int timeout_ms) {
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
    hide_console_window(process);

    process.start();
    if (!process.waitForStarted(timeout_ms)) {
        outcome.start_error = process.errorString();
        return outcome;
    }
    outcome.started = true;
    HANDLE job = join_job(process);
    if (!process.waitForFinished(timeout_ms) && process.state() != QProcess::NotRunning) {
        if (job) TerminateJobObject(job, 1);
        process.kill();
        process.waitForFinished(5000);
        outcome.timed_out = true;
    }
    if (job) CloseHandle(job);
    if (outcome.timed_out) return outcome;
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    outcome.exit_code = process.exitCode();
    outcome.crashed = process.exitStatus() == QProcess::CrashExit;
    return outcome;
}

} // namespace vh
