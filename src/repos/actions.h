#pragma once

#include "compare.h"
#include "config.h"
#include "core/git.h"
#include "core/outcome.h"
#include "kept_edits.h"
#include "repo_result.h"

#include <functional>

namespace vh {

// Clones repo.url into its configured path, its submodules with it (recursively). A server whose HEAD names a
// branch it lacks gets its one branch checked out; with none or several, the clone fails. A failed clone
// removes only what it created itself: a folder that held anything is never touched, and a clone of a path
// that another clone of this program is still writing is refused at once. progress, when given, follows git's
// phases and percentages from the cloning thread, at each change.
Outcome do_clone(const RepoEntry& repo, const CommandLimits& limits = {},
                 const std::function<void(const CloneProgress& progress)>& progress = {});

// Brings folder's working copy to origin's branch by fast-forward only, whatever the user's git
// settings say: fetches exactly refs/heads/<branch> into refs/remotes/origin/<branch> (killed at
// timeout_ms), then moves the branch and the working tree to that ref (never killed). No tag or other
// ref of the same short name can stand in for the branch. A branch that has diverged is refused with
// git's text and nothing changed.
GitResult fast_forward(const QString& folder, const QString& branch, const CommandLimits& limits = {},
                       RepoCommands repo_commands = RepoCommands::Off, const FetchSource& source = {});

// Brings each submodule (recursively) to the commit the repository names, cloning those not there
// yet, with a transfer's limits. Edits in a submodule are git's to keep: a checkout they are in the way
// of fails and touches nothing.
Outcome update_submodules(const QString& folder, const CommandLimits& limits, const FetchSource& source = {});

// The pull of a watched repository, the user's own request: fast_forward, with its records. The hooks
// of a repository the user owns run (a post-merge hook of theirs is theirs to keep).
Outcome do_pull(const QString& local_path, const QString& branch, const CommandLimits& limits = {},
                const FetchSource& source = {});

// Moves files (relative to local_path, untracked ones in a pull's way) out of the working copy where
// edits go: the trash, or a copy under backup_root (see keep_edits), the file then removed. When one can
// be kept nowhere, every file is back where it was and the failure says why.
Expected<KeptEdits> put_aside(const QString& local_path, const QStringList& files, const QString& backup_root,
                              int copy_limit_ms = WORKTREE_WAIT_MS);

// What a restore did.
struct Restored {
    QList<FileChange> restored; // the local changes put back
    KeptEdits kept;             // where the edited files went first
};

// Puts back the committed version of every tracked file changed in the working copy, staged changes
// included; untracked files stay (a staged new file becomes untracked). Each edited file first goes
// to the trash, or a copy under backup_root (see keep_edits); when one can be kept nowhere, nothing is
// restored; the failure then says why, and where the edits already kept are. A working copy with work
// under way (a merge, a rebase, conflicts) is refused, its index and files untouched. The repository runs
// no hook. Its records start with records_prefix ("Auto-update: " in the program's own folder).
Expected<Restored> do_restore(const QString& local_path, const QString& backup_root,
                              int worktree_wait_ms = WORKTREE_WAIT_MS, const QString& records_prefix = {});

} // namespace vh
