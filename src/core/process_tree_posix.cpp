#include "process_tree.h"

#include <signal.h>
#include <unistd.h>

namespace vh {

void configure_new_group(QProcess& process) {
    // A session of its own: the group can be killed whole, and no terminal is there to prompt on.
    process.setChildProcessModifier([] { ::setsid(); });
}

ProcessGroup join_group(const QProcess& process) { return {static_cast<qintptr>(process.processId())}; }

void kill_group(const ProcessGroup& group) {
    if (group.handle > 0) ::kill(-static_cast<pid_t>(group.handle), SIGKILL);
}

void close_group(ProcessGroup&) {}

void hide_console_window(QProcess&) {}

} // namespace vh
