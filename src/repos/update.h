#pragma once

#include "actions.h"
#include "repo_result.h"

#include <QStringList>

#include <functional>

namespace vh {

// Verify: the repository may be updated at all (its configuration, its working tree).
enum class UpdateStep { Verify, Pull, Restore, Submodules };

// What an update tells its caller as it goes, from the worker that runs it.
struct UpdateProgress {
    // A step begins; count is the number of commits to pull, of files to restore or of submodules
    // known to be off their commit.
    std::function<void(UpdateStep step, qsizetype count)> started = [](UpdateStep, qsizetype) {};
    // A step ended: its message for the user ("Pull OK : ..."), or why it failed ("Erreur pull : ...").
    std::function<void(UpdateStep step, const Expected<QString>& message)> finished =
        [](UpdateStep, const Expected<QString>&) {};
    // After a restore that worked: the files put back and where the edited ones went.
    std::function<void(const QList<FileChange>& restored, const KeptEdits& kept)> restored =
        [](const QList<FileChange>&, const KeptEdits&) {};
};

// What an update did: a message per step that ran, and the first step that failed, with its message.
struct UpdateReport {
    QStringList messages;
    Outcome outcome = Outcome::success();
    // The files put aside (edits, untracked files in the pull's way) and where they went:
    // "(copies dans la corbeille)", one entry a step that kept some.
    qsizetype files_kept = 0;
    QStringList kept_where;

    void kept_edits(qsizetype files, const QString& where) {
        if (files == 0 || where.isEmpty()) return;
        files_kept += files;
        if (!kept_where.contains(where)) kept_where << where;
    }
};

// Brings one checked repository up to date: refuses another account's repository whose configuration
// could run something, any whose working tree is not its folder (core.worktree), and any with work under
// way (a merge, a rebase, conflicts); pulls when it has incoming commits, its edits and untracked files in
// the pull's way put aside first, then puts back its local changes, unless the pull failed having
// written nothing (the edits then stay where they are). Writes its records ("[name]
// ...") to the log file.
UpdateReport update_repo(const RepoResult& res, const UpdateProgress& progress,
                         const CommandLimits& limits = {});

} // namespace vh
