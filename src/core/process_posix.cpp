#include "process.h"

#include "bounded_output.h"
#include "outcome.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace vh {

namespace {

qint64 now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QString system_error(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// A system call of the set-up and its result: 0, or an error number.
struct SetupCall {
    const char* name;
    int result;
};

// Fails with the first set-up call that failed, named with its reason ("pipe2 : Too many open files").
Outcome first_failure(std::initializer_list<SetupCall> calls) {
    for (const SetupCall& call : calls)
        if (call.result != 0)
            return Outcome::failure(
                QStringLiteral("%1 : %2").arg(QLatin1String(call.name), system_error(call.result)));
    return Outcome::success();
}

// The child's environment: ours, with the extra entries in place of ours.
std::vector<QByteArray> child_environment(const QStringList& extra) {
    QList<QByteArray> added;
    for (const QString& entry : extra)
        added << entry.toLocal8Bit();
    const auto replaced = [&](const char* var) {
        for (const QByteArray& entry : added) {
            const qsizetype name_end = entry.indexOf('=') + 1;
            if (std::strncmp(var, entry.constData(), size_t(name_end)) == 0) return true;
        }
        return false;
    };
    std::vector<QByteArray> env;
    for (char** var = environ; *var; ++var)
        if (!replaced(*var)) env.emplace_back(*var);
    env.insert(env.end(), added.begin(), added.end());
    return env;
}

// The two ends the child writes to and the parent reads from: pipes, or anonymous files for a child
// that may outlive us. Closed on destruction.
struct OutputChannels {
    int read_fd[2] = {-1, -1};
    int write_fd[2] = {-1, -1};
    bool files = false;

    ~OutputChannels() {
        for (int fd : {read_fd[0], read_fd[1], write_fd[0], write_fd[1]})
            if (fd >= 0) ::close(fd);
    }
    // Fails with the first call that failed, named.
    Outcome open(bool as_files) {
        files = as_files;
        for (int i = 0; i < 2; ++i) {
            if (files) {
                read_fd[i] = ::memfd_create("git-output", MFD_CLOEXEC);
                if (read_fd[i] < 0) return first_failure({{"memfd_create", errno}});
                write_fd[i] = ::dup(read_fd[i]); // the child's copy; the parent reads from offset 0 later
                if (write_fd[i] < 0) return first_failure({{"dup", errno}});
                ::fcntl(write_fd[i], F_SETFD, FD_CLOEXEC);
            } else {
                int ends[2];
                if (pipe2(ends, O_CLOEXEC) != 0) return first_failure({{"pipe2", errno}});
                read_fd[i] = ends[0];
                write_fd[i] = ends[1];
            }
        }
        return Outcome::success();
    }
    void close_write_ends() {
        for (int& fd : write_fd) {
            ::close(fd);
            fd = -1;
        }
    }
};

void read_file_into(int fd, BoundedOutput& sink) {
    if (sink.keep == BoundedOutput::Keep::Tail) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const off_t start = std::max<off_t>(0, size - off_t(sink.limit));
        sink.cut += start;
        ::lseek(fd, start, SEEK_SET);
    } else {
        ::lseek(fd, 0, SEEK_SET);
    }
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) sink.append(buffer, n);
}

// What the child is started with, kept alive until posix_spawn has read it.
struct SpawnArguments {
    QByteArray path;
    std::vector<QByteArray> arg_bytes;
    std::vector<QByteArray> env_bytes;
    std::vector<char*> argv;
    std::vector<char*> envp;

    SpawnArguments(const QString& program, const QStringList& args, const QStringList& env)
        : path(QFile::encodeName(program)), env_bytes(child_environment(env)) {
        arg_bytes.push_back(path);
        for (const QString& arg : args)
            arg_bytes.push_back(arg.toUtf8());
        for (QByteArray& arg : arg_bytes)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (QByteArray& var : env_bytes)
            envp.push_back(var.data());
        envp.push_back(nullptr);
    }
};

// posix_spawn (a vfork underneath) rather than a fork of the whole program: cheaper for every git
// command. The child leads a session of its own, so a time-out kills everything it started, and it
// inherits no descriptor of ours but the three standard ones. Fails with the failed call, named.
Outcome spawn(const QString& program, const QStringList& args, const ProcessOptions& options,
              OutputChannels& channels, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    const QByteArray dir = QFile::encodeName(options.cwd);
    SpawnArguments spawned(program, args, options.env);
    Outcome spawned_child = first_failure({
        {"posix_spawn_file_actions_addopen",
         posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0)},
        {"posix_spawn_file_actions_adddup2",
         posix_spawn_file_actions_adddup2(&actions, channels.write_fd[0], 1)},
        {"posix_spawn_file_actions_adddup2",
         posix_spawn_file_actions_adddup2(&actions, channels.write_fd[1], 2)},
        {"posix_spawn_file_actions_addclosefrom_np", posix_spawn_file_actions_addclosefrom_np(&actions, 3)},
        {"posix_spawn_file_actions_addchdir_np",
         options.cwd.isEmpty() ? 0 : posix_spawn_file_actions_addchdir_np(&actions, dir.constData())},
        {"posix_spawnattr_setflags", posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID)},
    });
    // posix_spawn's own failure is about the program ("No such file or directory"): said as it is.
    if (spawned_child.ok())
        if (const int error = posix_spawn(&pid, spawned.path.constData(), &actions, &attributes,
                                          spawned.argv.data(), spawned.envp.data()))
            spawned_child = Outcome::failure(system_error(error));
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    channels.close_write_ends();
    return spawned_child;
}

// How the wait for the child ended.
struct Wait {
    bool exited = false;
    int status = 0;
    bool timed_out = false;
    bool at_ceiling = false;
    bool unanswered = false;
    QString error; // why it could not be waited for
};

// Reads the child's pipes as they fill, so output of any size never blocks it, until it has ended and
// its pipes are drained, or until its limit; the child's end is seen through a pidfd in the same poll.
// Files are read once the child has ended.
Wait wait_for(pid_t pid, const OutputChannels& channels, const ProcessOptions& options,
              BoundedOutput (&sinks)[2]) {
    Wait wait;
    const int timeout_ms = options.timeout_ms;
    const OnHold& on_hold = options.on_hold;
    const bool when_idle = options.at_limit == AtTimeLimit::KillWhenIdle;
    bool awaiting_answer = when_idle && options.signs && options.answer_ms > 0;
    qint64 ceiling = now_ms() + (when_idle ? options.ceiling_ms : timeout_ms);
    qint64 deadline = std::min(now_ms() + (awaiting_answer ? options.answer_ms : timeout_ms), ceiling);
    qint64 last_turn = now_ms();
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    pollfd fds[3] = {{channels.files ? -1 : channels.read_fd[0], POLLIN, 0},
                     {channels.files ? -1 : channels.read_fd[1], POLLIN, 0},
                     {pidfd, POLLIN, 0}};
    qint64 drain_until = 0; // once the child has ended, what is still in the pipes is read briefly
    char buffer[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0 || !wait.exited) {
        const qint64 now = now_ms();
        if (on_hold && on_hold()) { // the limits wait with the person
            deadline += now - last_turn;
            ceiling += now - last_turn;
        }
        last_turn = now;
        if (!wait.exited && now >= deadline) {
            wait.timed_out = true;
            wait.at_ceiling = when_idle && now >= ceiling;
            wait.unanswered = awaiting_answer;
            break;
        }
        if (wait.exited && now >= drain_until) break;
        qint64 wait_ms = wait.exited ? drain_until - now
                                     : (pidfd < 0 ? std::min<qint64>(deadline - now, 5) : deadline - now);
        if (on_hold) wait_ms = std::min<qint64>(wait_ms, HOLD_POLL_MS);
        if (::poll(fds, 3, int(wait_ms)) < 0 && errno != EINTR) {
            wait.error = first_failure({{"poll", errno}}).error();
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                if (i == 0 && options.on_out)
                    options.on_out(QByteArray(buffer, n));
                else
                    sinks[i].append(buffer, n);
                if (i == 1 && when_idle && options.signs) {
                    const TransferSigns signs = options.signs(QByteArray(buffer, n));
                    if (signs.answered) awaiting_answer = false;
                    if (signs.receiving) ceiling = now_ms() + options.ceiling_ms;
                }
                // Still at work: a transfer's silence starts again, once its server has answered.
                if (when_idle && !awaiting_answer) deadline = std::min(now_ms() + timeout_ms, ceiling);
                if (i == 1 && options.on_err) options.on_err(QByteArray(buffer, n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1; // closed with the channels
            }
        }
        if (!wait.exited && ((pidfd >= 0 && (fds[2].revents & POLLIN)) ||
                             (pidfd < 0 && waitpid(pid, &wait.status, WNOHANG) == pid))) {
            if (pidfd >= 0) waitpid(pid, &wait.status, 0);
            wait.exited = true;
            fds[2].fd = -1;
            drain_until = now_ms() + 200;
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return wait;
}

} // namespace

void hide_console_window(QProcess&) {}

const bool SSH_PROMPT_UNSEEN = false;
const bool LONG_PATHS_OPTION = false;

QString installed_git() {
    return {}; // git comes from the system's packages, on PATH
}

ProcessOutcome run_process(const QString& program, const QStringList& args, const ProcessOptions& options) {
    ProcessOutcome outcome;
    const bool let_finish = options.at_limit == AtTimeLimit::LetFinish;
    OutputChannels channels;
    pid_t pid = 0;
    Outcome started = channels.open(let_finish);
    if (started.ok()) started = spawn(program, args, options, channels, pid);
    if (!started.ok()) {
        outcome.start_error = started.error();
        return outcome;
    }
    outcome.started = true;

    BoundedOutput sinks[2] = {bounded_stdout(), bounded_stderr()};
    const Wait wait = wait_for(pid, channels, options, sinks);
    outcome.timed_out = wait.timed_out;
    outcome.at_ceiling = wait.at_ceiling;
    outcome.unanswered = wait.unanswered;
    outcome.wait_error = wait.error;
    if (!wait.exited && outcome.timed_out && let_finish) {
        // It goes on alone; its end is collected in the background so that it leaves no zombie.
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
        return outcome;
    }
    if (!wait.exited) {
        ::kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return outcome;
    }
    if (channels.files)
        for (int i = 0; i < 2; ++i)
            read_file_into(channels.read_fd[i], sinks[i]);
    outcome.out = sinks[0].kept();
    outcome.err = sinks[1].kept();
    outcome.out_cut = sinks[0].cut;
    outcome.err_cut = sinks[1].cut;
    if (WIFEXITED(wait.status)) {
        outcome.exit_code = WEXITSTATUS(wait.status);
    } else {
        outcome.crashed = true;
        outcome.exit_code = WIFSIGNALED(wait.status) ? 128 + WTERMSIG(wait.status) : 1;
    }
    return outcome;
}

} // namespace vh
