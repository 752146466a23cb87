#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;

namespace vh {

// How one child process ended.
struct ProcessOutcome {
    bool started = false;
    bool timed_out = false; // killed at the limit, with everything it had started
    bool crashed = false;
    int exit_code = 0;
    QByteArray out;
    QByteArray err;
    QString start_error; // why it did not start
};

// Runs program with args in cwd (empty: the current folder), standard input from the null device,
// GIT_TERMINAL_PROMPT=0, in a group of its own that a time-out kills whole (a session on POSIX, a job
// object on Windows); reads both pipes without ever blocking. Never throws.
ProcessOutcome run_process(const QString& program, const QStringList& args, const QString& cwd,
                           int timeout_ms);

// On Windows a QProcess started later gets CREATE_NO_WINDOW, so that no console window opens;
// elsewhere nothing.
void hide_console_window(QProcess& process);

} // namespace vh
