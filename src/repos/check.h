#pragma once

#include "command_limits.h"
#include "config.h"
#include "core/git.h"
#include "down_servers.h"
#include "repo_result.h"

namespace vh {

// Fetches origin and compares: to clone, up to date, incoming commits and files, local changes.
// Never changes the working copy; git failures end up in the result's error.
// With servers, a repository whose server is down in this round is not asked (its card says why at
// once), and one whose server does not answer puts it down.
RepoResult check_repo(const RepoEntry& repo, const CommandLimits& limits = {},
                      DownServers* servers = nullptr);

enum class ChangeSide { Remote, Local };

// The kind of a git status code, from its first character.
ChangeKind change_kind(QStringView code);

// "git diff --name-status -z" output (code NUL path NUL, with a second path for a rename or copy) as
// changes with the side's status texts. Names stay exactly as git gave them; a truncated entry is
// dropped.
QList<FileChange> parse_name_status(const QString& output, ChangeSide side);

// What "git status --porcelain=v2 --show-stash -z" says of a working copy: its changes against HEAD
// (as "git diff --name-status HEAD" lists them), its untracked files and folders ("dir/"), its stash
// entries and the submodules whose checked-out commit is not the one the repository names.
struct LocalStatus {
    QList<FileChange> changes;
    QStringList untracked;
    qsizetype stashes = 0;
    QStringList submodules_off_commit;
    QStringList conflicts; // unmerged files: no change against HEAD git could restore
};
LocalStatus parse_status(const QString& output);

// The submodules that .gitmodules lists and that have no working copy yet (a clone without them).
QStringList missing_submodules(const QString& folder);

// The merge, rebase, cherry-pick or revert under way in a git directory, read from the files git keeps
// for it ("Fusion en cours"); empty when none.
QString operation_in_progress(const QString& git_dir);

// The work under way in a working copy as it is now (read again before an update writes anything): its
// card's line for the operation or the conflicts; none when there is none.
std::optional<QString> work_under_way_now(const QString& local_path, int timeout_ms);

// Of the paths the incoming commits write, the untracked ones (a file, or under an untracked folder).
QStringList untracked_in_the_way(const QStringList& untracked, const QList<FileChange>& incoming);

// What is under way in a working copy, a line each, as its card says it.
QStringList work_lines(const WorkInProgress& work);

inline constexpr qsizetype MAX_SUBJECT_CHARS = 500;

// "hash|author|date|subject", split at the first three bars; nothing unless four parts. A subject
// longer than MAX_SUBJECT_CHARS is cut there, "..." added.
std::optional<CommitInfo> parse_commit_line(QStringView line);
QList<CommitInfo> parse_commit_lines(const QString& output);

} // namespace vh
