/*
 * Ties a started QProcess to a Windows job object, so that one call ends it with its descendants.
 * ProcessGroup carries the job handle from join_group to kill_group and close_group; a failed join
 * leaves it zero, and then nothing is terminated or closed.
 */
#include "process_tree.h"

#include <windows.h>

namespace vh {

void hide_console_window(QProcess& process) {
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
}

void configure_new_group(QProcess& process) { hide_console_window(process); }

// The job is not killed when its handle closes: a pull still running when the program ends finishes.
ProcessGroup join_group(const QProcess& process) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return {};
    HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(process.processId()));
    if (!child || !AssignProcessToJobObject(job, child)) {
        if (child) CloseHandle(child);
        CloseHandle(job);
        return {};
    }
    CloseHandle(child);
    return {reinterpret_cast<qintptr>(job)};
}

void kill_group(const ProcessGroup& group) {
    if (group.handle) TerminateJobObject(reinterpret_cast<HANDLE>(group.handle), 1);
}

void close_group(ProcessGroup& group) {
    if (group.handle) CloseHandle(reinterpret_cast<HANDLE>(group.handle));
    // Zeroed so that a second close does not release the handle twice.
    group.handle = 0;
}

} // namespace vh
