#include "process.h"

#include "bounded_output.h"
#include "log.h"
#include "windows_error.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <optional>

#include <windows.h>

namespace vh {

namespace {

// The child and everything it starts, in one job that a time-out terminates. The job is not killed
// when its handle closes: a pull still running when the program ends finishes.
HANDLE join_job(HANDLE child) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job && AssignProcessToJobObject(job, child)) return job;
    // The run goes on without a job; at the limit process.kill() then ends the child alone. The
    // error is read before CloseHandle, which could replace it.
    log.warning(QStringLiteral("git hors d'un objet job (%1) : a la limite de temps, les processus qu'il a "
                               "lances pourraient lui survivre")
                    .arg(windows_error_text(GetLastError())));
    if (job) CloseHandle(job);
    return nullptr;
}

// Shared by both ways of running; the caller still chooses where the output goes and starts the
// process.
void prepare(QProcess& process, const QString& program, const QStringList& args,
             const ProcessOptions& options) {
    const QString& cwd = options.cwd;
    const QStringList& extra_env = options.env;
    process.setProgram(program);
    process.setArguments(args);
    if (!cwd.isEmpty()) process.setWorkingDirectory(cwd);
    // Never wait for input.
    process.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : extra_env) {
        // Split at the first '=', so a value may contain others: "A=b=c" sets A to "b=c". An entry
        // replaces a variable we already have.
        const qsizetype equals = entry.indexOf(u'=');
        env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    process.setProcessEnvironment(env);
    hide_console_window(process);
}

// What is there to read, kept in sink or handed to stream; the number of bytes read.
qint64 read_into(QIODevice& from, BoundedOutput& sink, const OutputStream& stream = {}) {
    char buffer[65536];
    qint64 n;
    qint64 total = 0;
    // Ends at 0 (nothing more for now) as well as at -1 (end or error). Bytes given to the stream
    // never reach the sink but still count in the total, which the caller takes as a sign of life.
    while ((n = from.read(buffer, sizeof buffer)) > 0) {
        total += n;
        if (stream)
            stream(QByteArray(buffer, n));
        else
            sink.append(buffer, n);
    }
    return total;
}

void finish(ProcessOutcome& outcome, BoundedOutput& out, BoundedOutput& err) {
    outcome.out = out.kept();
    outcome.err = err.kept();
    outcome.out_cut = out.cut;
    outcome.err_cut = err.cut;
}

// A child that may outlive us writes to files, never to pipes that would break when we end.
ProcessOutcome run_to_files(const QString& program, const QStringList& args, const ProcessOptions& options) {
    ProcessOutcome outcome;
    const QString pattern = QDir::tempPath() + QStringLiteral("/varnholt-git-XXXXXX.txt");
    QTemporaryFile out_file(pattern);
    QTemporaryFile err_file(pattern);
    if (!out_file.open() || !err_file.open()) {
        outcome.start_error = out_file.errorString();
        return outcome;
    }
    QProcess process;
    prepare(process, program, args, options);
    process.setStandardOutputFile(out_file.fileName());
    process.setStandardErrorFile(err_file.fileName());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        outcome.start_error = process.errorString();
        return outcome;
    }
    outcome.started = true;
    // startDetached leaves the QProcess without a hold on the child, so the wait needs a handle of
    // its own: SYNCHRONIZE to wait on it, the query right to read its exit code.
    HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!child) {
        outcome.wait_error = QStringLiteral("OpenProcess : %1").arg(windows_error_text(GetLastError()));
        // The child may be running and writing, so its files must outlast these objects.
        out_file.setAutoRemove(false);
        err_file.setAutoRemove(false);
        return outcome;
    }
    const DWORD waited = WaitForSingleObject(child, DWORD(options.timeout_ms));
    DWORD code = 1;
    // The exit code is asked for only once the child has ended; after a time-out this is simply
    // true and the branch further down answers.
    const bool code_read = waited != WAIT_OBJECT_0 || GetExitCodeProcess(child, &code);
    // Saved now, because CloseHandle could overwrite the last error.
    const DWORD code_error = code_read ? 0 : GetLastError();
    CloseHandle(child);
    if (!code_read) {
        outcome.wait_error = QStringLiteral("GetExitCodeProcess : %1").arg(windows_error_text(code_error));
        return outcome;
    }
    if (waited != WAIT_OBJECT_0) {
        // Still writing to its files: they stay behind in the temporary folder.
        outcome.timed_out = true;
        out_file.setAutoRemove(false);
        err_file.setAutoRemove(false);
        return outcome;
    }
    BoundedOutput out = bounded_stdout();
    BoundedOutput err = bounded_stderr();
    out_file.seek(0);
    read_into(out_file, out);
    // Only the end of a long error file is read, and the skipped part is counted: with 1000 bytes
    // and a limit of 300, cut grows by 700 and reading starts at offset 700.
    if (err_file.size() > err.limit) {
        err.cut += err_file.size() - err.limit;
        err_file.seek(err_file.size() - err.limit);
    } else {
        err_file.seek(0);
    }
    read_into(err_file, err);
    finish(outcome, out, err);
    // Codes above INT_MAX turn negative: 0xC0000005 becomes -1073741819.
    outcome.exit_code = int(code);
    return outcome;
}

} // namespace

const bool SSH_PROMPT_UNSEEN = true;
const bool LONG_PATHS_OPTION = true;

QString installed_git() {
    // The 64-bit view of the registry is tried first, then the 32-bit one. A value that is absent,
    // too long for the buffer, or names a folder without git.exe moves on to the next view.
    for (const DWORD view : {RRF_SUBKEY_WOW6464KEY, RRF_SUBKEY_WOW6432KEY}) {
        wchar_t folder[MAX_PATH];
        DWORD size = sizeof folder;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\GitForWindows", L"InstallPath", RRF_RT_REG_SZ | view,
                         nullptr, folder, &size) != ERROR_SUCCESS)
            continue;
        const QString git = QString::fromWCharArray(folder) + QStringLiteral("\\cmd\\git.exe");
        if (QFileInfo(git).isFile()) return git;
    }
    return {};
}

void hide_console_window(QProcess& process) {
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
}

namespace {

// A child started suspended, in a job of its own before it runs: Git for Windows' git.exe starts the
// real git at once, which would otherwise be outside the job (null when none could be made). None when
// it could not start; the outcome then says why.
std::optional<HANDLE> start_in_job(QProcess& process, const ProcessOptions& options,
                                   ProcessOutcome& outcome) {
    PROCESS_INFORMATION* created = nullptr;
    process.setCreateProcessArgumentsModifier([&created](QProcess::CreateProcessArguments* args) {
        args->flags |= CREATE_NO_WINDOW | CREATE_SUSPENDED;
        created = args->processInformation;
    });
    process.start();
    if (!process.waitForStarted(options.timeout_ms) || !created) {
        outcome.start_error = process.errorString();
        return std::nullopt;
    }
    outcome.started = true;
    HANDLE job = join_job(created->hProcess);
    // A child that cannot be resumed would wait, suspended, until its limit.
    if (ResumeThread(created->hThread) != DWORD(-1)) return job;
    outcome.started = false;
    outcome.start_error = QStringLiteral("ResumeThread : %1").arg(windows_error_text(GetLastError()));
    if (job) TerminateJobObject(job, 1);
    process.kill();
    process.waitForFinished(5000);
    if (job) CloseHandle(job);
    return std::nullopt;
}

// What the child writes, read as it comes (what is kept stays bounded however much it writes), until
// it ends or its limits pass: the first answer, a transfer's silence and ceiling, all held while a
// person answers. True when it ended by itself.
bool follow(QProcess& process, const ProcessOptions& options, BoundedOutput& out, BoundedOutput& err,
            ProcessOutcome& outcome) {
    QElapsedTimer clock;
    clock.start();
    const bool when_idle = options.at_limit == AtTimeLimit::KillWhenIdle;
    bool awaiting_answer = when_idle && options.signs && options.answer_ms > 0;
    qint64 ceiling = when_idle ? options.ceiling_ms : options.timeout_ms;
    qint64 deadline = std::min<qint64>(awaiting_answer ? options.answer_ms : options.timeout_ms, ceiling);
    qint64 last_turn = 0;
    while (process.state() != QProcess::NotRunning && clock.elapsed() < deadline) {
        process.waitForFinished(int(std::min<qint64>(50, deadline - clock.elapsed())));
        const qint64 now = clock.elapsed();
        if (options.on_hold && options.on_hold()) { // the limits wait with the person
            deadline += now - last_turn;
            ceiling += now - last_turn;
        }
        last_turn = now;
        process.setReadChannel(QProcess::StandardOutput);
        const qint64 out_read = read_into(process, out, options.on_out);
        process.setReadChannel(QProcess::StandardError);
        const qint64 err_before = err.received();
        const qint64 err_read = read_into(process, err);
        if (err.received() > err_before) {
            const QByteArray chunk = err.data.right(err.received() - err_before);
            if (when_idle && options.signs) {
                const TransferSigns signs = options.signs(chunk);
                if (signs.answered) awaiting_answer = false;
                if (signs.receiving) ceiling = clock.elapsed() + options.ceiling_ms;
            }
            if (options.on_err) options.on_err(chunk);
        }
        // Still at work: a transfer's silence starts again, once its server has answered.
        if (when_idle && !awaiting_answer && out_read + err_read > 0)
            deadline = std::min<qint64>(clock.elapsed() + options.timeout_ms, ceiling);
    }
    if (process.state() == QProcess::NotRunning) return true;
    outcome.timed_out = true;
    outcome.at_ceiling = when_idle && clock.elapsed() >= ceiling;
    outcome.unanswered = awaiting_answer;
    return false;
}

} // namespace

ProcessOutcome run_process(const QString& program, const QStringList& args, const ProcessOptions& options) {
    if (options.at_limit == AtTimeLimit::LetFinish) return run_to_files(program, args, options);
    ProcessOutcome outcome;
    QProcess process;
    prepare(process, program, args, options);
    const std::optional<HANDLE> job = start_in_job(process, options, outcome);
    if (!job) return outcome;
    BoundedOutput out = bounded_stdout();
    BoundedOutput err = bounded_stderr();
    const bool ended = follow(process, options, out, err, outcome);
    if (!ended) {
        if (*job) TerminateJobObject(*job, 1);
        process.kill();
        process.waitForFinished(5000);
    }
    if (*job) CloseHandle(*job);
    if (!ended) return outcome;
    process.setReadChannel(QProcess::StandardOutput);
    read_into(process, out, options.on_out);
    process.setReadChannel(QProcess::StandardError);
    read_into(process, err);
    finish(outcome, out, err);
    outcome.exit_code = process.exitCode();
    outcome.crashed = process.exitStatus() == QProcess::CrashExit;
    return outcome;
}

} // namespace vh
