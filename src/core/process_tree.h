#pragma once

#include <QProcess>

namespace vh {

// Platform half of the git runner: a child and everything it starts form one group that a time-out
// kills as a whole (a process group on POSIX, a job object on Windows).
struct ProcessGroup {
    qintptr handle = 0;
};

// Before start: the child gets a group of its own and, on Windows, no console window.
void configure_new_group(QProcess& process);

// After start.
ProcessGroup join_group(const QProcess& process);
void kill_group(const ProcessGroup& group);
void close_group(ProcessGroup& group);

// On Windows the child is created with CREATE_NO_WINDOW; elsewhere nothing.
void hide_console_window(QProcess& process);

} // namespace vh
