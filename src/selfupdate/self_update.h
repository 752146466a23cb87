#pragma once

#include "core/git.h"

#include <QString>

namespace vh {

// What a self-update works on: the program folder (a Git checkout holding the executable), the
// running executable, and whether the Windows file steps apply (moving the running executable aside,
// relaunching through a script).
struct SelfUpdateTarget {
    QString program_folder;
    QString exe_path;
    bool windows_file_steps = false;
};

// The running program: its folder and executable; the Windows steps on Windows only. On other systems a
// running executable can be replaced in place, so nothing is moved aside.
SelfUpdateTarget running_program();

struct SelfUpdateCheck {
    bool needs_update = false;
    QString info; // "{count} commit(s) en retard sur origin/{branch}"
};

struct SelfUpdateOutcome {
    bool ok = false;
    QString message; // for the user
};

// Whether the program folder's branch is behind origin. Any failure reads as "no update".
SelfUpdateCheck check_self_update(const SelfUpdateTarget& target, int timeout_ms = GIT_TIMEOUT_MS);
SelfUpdateCheck check_self_update();

// Puts back local files, then pulls by fast-forward only, with the running executable moved to its old
// path first when the Windows steps apply. Refuses an executable that git does not track; after any
// failure, and after a pull whose version lacks the executable (undone), a program is left in place.
SelfUpdateOutcome do_self_update(const SelfUpdateTarget& target, int timeout_ms = GIT_TIMEOUT_MS,
                                 int worktree_wait_ms = WORKTREE_WAIT_MS);
SelfUpdateOutcome do_self_update();

// "tool.exe" -> "tool.exe.old": the last extension becomes ".exe.old"; without one, it is appended.
QString old_exe_path(const QString& exe_path);

} // namespace vh
