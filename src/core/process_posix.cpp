#include "process.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

// The child's environment: ours, with terminal prompts off.
std::vector<QByteArray> child_environment() {
    std::vector<QByteArray> env;
    for (char** var = environ; *var; ++var)
        if (std::strncmp(*var, "GIT_TERMINAL_PROMPT=", 20) != 0) env.emplace_back(*var);
    env.emplace_back("GIT_TERMINAL_PROMPT=0");
    return env;
}

} // namespace

void hide_console_window(QProcess&) {}

// posix_spawn (a vfork underneath) rather than a fork of the whole program: cheaper for every git
// command. The child leads a session of its own, so a time-out kills everything it started.
ProcessOutcome run_process(const QString& program, const QStringList& args, const QString& cwd,
                           int timeout_ms) {
    ProcessOutcome outcome;
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        outcome.start_error = QString::fromLocal8Bit(std::strerror(errno));
        return outcome;
    }
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        outcome.start_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return outcome;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    const QByteArray dir = QFile::encodeName(cwd);
    if (!cwd.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> arg_bytes{path};
    for (const QString& arg : args)
        arg_bytes.push_back(arg.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& arg : arg_bytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> env_bytes = child_environment();
    std::vector<char*> envp;
    for (QByteArray& var : env_bytes)
        envp.push_back(var.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawned != 0) {
        outcome.start_error = QString::fromLocal8Bit(std::strerror(spawned));
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return outcome;
    }
    outcome.started = true;

    // Both pipes are read as they fill, so output of any size never blocks the child; the child's
    // end is seen through a pidfd in the same poll.
    const qint64 deadline = now_ms() + timeout_ms;
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {pidfd, POLLIN, 0}};
    QByteArray* sinks[2] = {&outcome.out, &outcome.err};
    int status = 0;
    bool exited = false;
    qint64 drain_until = 0; // once the child has ended, what is still in the pipes is read briefly
    char buffer[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0 || !exited) {
        const qint64 now = now_ms();
        if (!exited && now >= deadline) {
            outcome.timed_out = true;
            break;
        }
        if (exited && now >= drain_until) break;
        const qint64 wait =
            exited ? drain_until - now : (pidfd < 0 ? std::min<qint64>(deadline - now, 5) : deadline - now);
        const int ready = ::poll(fds, 3, int(wait));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, n);
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
        if (!exited && ((pidfd >= 0 && (fds[2].revents & POLLIN)) ||
                        (pidfd < 0 && waitpid(pid, &status, WNOHANG) == pid))) {
            if (pidfd >= 0) waitpid(pid, &status, 0);
            exited = true;
            fds[2].fd = -1;
            drain_until = now_ms() + 200;
        }
    }
    for (int i = 0; i < 2; ++i)
        if (fds[i].fd >= 0) ::close(fds[i].fd);
    if (pidfd >= 0) ::close(pidfd);

    if (outcome.timed_out) {
        ::kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        outcome.out.clear();
        outcome.err.clear();
        return outcome;
    }
    if (WIFEXITED(status)) {
        outcome.exit_code = WEXITSTATUS(status);
    } else {
        outcome.crashed = true;
        outcome.exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
    }
    return outcome;
}

} // namespace vh
