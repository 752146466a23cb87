#pragma once

#include "core/git.h"
#include "core/outcome.h"

#include <QString>

#include <functional>

namespace vh {

// What a self-update works on: the program folder (a Git checkout holding the executable), the
// running executable, and whether the Windows file steps apply (moving the running executable aside,
// relaunching through a script).
struct SelfUpdateTarget {
    QString program_folder;
    QString exe_path;
    bool windows_file_steps = false;
    // Called between the steps that change the folder's files, where a power cut could stop the
    // update: tests look there for a program that starts.
    std::function<void()> at_each_step = [] {};
};

// The running program: its folder and executable; the Windows steps on Windows only. On other systems a
// running executable can be replaced in place, so nothing is moved aside.
SelfUpdateTarget running_program();

struct SelfUpdateCheck {
    bool needs_update = false;
    QString info; // "{count} commit(s) en retard sur origin/{branch}"
};

// Whether the program folder's branch is behind origin. Any failure reads as "no update".
SelfUpdateCheck check_self_update(const SelfUpdateTarget& target, int timeout_ms = GIT_TIMEOUT_MS);

// Puts back local files (the user's edits kept as a restore keeps them), then pulls origin's branch by
// fast-forward only, with the running executable moved to its old path first when the Windows steps
// apply. Refuses a detached HEAD and an executable that git does not track; after any failure, and
// after a pull whose version lacks the executable or whose executable does not start (both undone),
// the old program is left in place. Gives the message for the user, or why it failed.
Expected<QString> do_self_update(const SelfUpdateTarget& target, int timeout_ms = GIT_TIMEOUT_MS,
                                 int worktree_wait_ms = WORKTREE_WAIT_MS);

// The new program is started once with --version before anything relaunches it: it must print
// VERSION_PREFIX and its version, and exit 0, within VERSION_PROBE_MS.
inline constexpr int VERSION_PROBE_MS = 10000;
// A new program held open by another program (an antivirus scanning it) is started again this many
// times, this far apart.
inline constexpr int PROBE_TRIES = 5;
inline constexpr int PROBE_RETRY_MS = 1000;
inline constexpr char VERSION_PREFIX[] = "Varnholt ";

// Whether the program at exe_path passes that test; fails with why not ("ne demarre pas : ...").
Outcome version_probe(const QString& exe_path, const QString& folder);

// "tool.exe.old-1", "-2", ...: the first free name for a previous version that is still open.
QString free_aside_path(const QString& old_path);

// Removes the previous versions moved aside ("tool.exe.old-N") that nothing holds open any more.
void remove_old_versions_aside(const QString& exe_path);

// "tool.exe" -> "tool.exe.old": the last extension becomes ".exe.old"; without one, it is appended.
QString old_exe_path(const QString& exe_path);

} // namespace vh
