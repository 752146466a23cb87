#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vh {

// "[name] ": what starts every log record and panel line about one repository.
inline QString repo_prefix(const QString& name) {
    return u'[' + name + QStringLiteral("] ");
}

// One incoming commit, as "git log --format=%h|%an|%ar|%s" prints it.
struct CommitInfo {
    QString hash;
    QString message; // may itself hold vertical bars

    bool operator==(const CommitInfo&) const = default;
};

// What git says happened to a file, from the first character of its status code.
enum class ChangeKind { Added, Modified, Deleted, Renamed, Other };

// One entry of "git diff --name-status".
struct FileChange {
    QString status; // display text
    QString file;   // as on disk; for a rename or copy: both paths, tab-separated
    ChangeKind kind = ChangeKind::Other;

    // A rename, or a copy (git's "C" and its score): two paths.
    bool two_paths() const {
        return kind == ChangeKind::Renamed || (status.size() > 1 && status[0] == u'C' && status[1].isDigit());
    }
    // As the user reads it: "old -> new" for two paths.
    QString shown() const {
        return two_paths() ? file.section(u'\t', 0, 0) + QStringLiteral(" -> ") + file.section(u'\t', 1)
                           : file;
    }

    bool operator==(const FileChange&) const = default;
};

// What a working copy holds or has under way besides its edits, told on its card before any click.
struct WorkInProgress {
    QString operation;                 // "Fusion en cours", "Rebase en cours", ...; empty when none
    QStringList conflicts;             // files git left unmerged, conflicts the user has to resolve
    qsizetype stashes = 0;             // entries of git stash
    QStringList untracked_in_the_way;  // untracked files (or folders) the incoming commits would write
    QStringList submodules_off_commit; // submodules not at the commit the repository names
    bool lfs_missing = false;          // it stores files with Git LFS, which git cannot bring here

    bool operator==(const WorkInProgress&) const = default;
};

// The state a result is shown in. Diverged: incoming commits and local ones the server lacks, which the
// pull (fast-forward only) cannot join. Checking: a place of the running check not done yet (no result,
// counted in no state).
enum class RepoState { Error, ToClone, UpToDate, UpdateAvailable, Diverged, Checking };

// Where one repository stands against its remote.
struct RepoResult {
    QString name;
    QString url;
    QString local_path;    // absolute
    QString relative_path; // as configured
    bool up_to_date = false;
    std::optional<QString> error;
    QList<CommitInfo> commits;       // newest first
    QList<CommitInfo> local_commits; // those origin/<branch> lacks, newest first; read when commits come
    QList<FileChange> files;
    QList<FileChange> local_changes;
    WorkInProgress work;
    QString branch;
    QString local_hash;  // first 8 characters
    QString remote_hash; // first 8 characters
    bool needs_clone = false;
    bool folder_there = false; // its folder exists, as the check found it (the window never looks itself)
    bool checking = false;     // a place the running check has not done yet
    // Another account's working copy, left alone: the folder as git's safe.directory names it, which
    // the user may add to trust it. Empty otherwise.
    QString safe_directory;

    bool diverged() const { return !local_commits.isEmpty() && !commits.isEmpty(); }
    // A merge, rebase, cherry-pick or revert under way, or conflicts: the user's to finish, so that no
    // update, alone or in a batch, touches the working copy meanwhile.
    bool work_under_way() const { return !work.operation.isEmpty() || !work.conflicts.isEmpty(); }
    // Whether its card offers "Mettre a jour" and "Tout mettre a jour" takes it.
    bool updatable() const { return state() == RepoState::UpdateAvailable && !work_under_way(); }

    // The first that applies: being checked, error, to clone, up to date, diverged, otherwise update
    // available (which covers local changes only and a branch behind its remote).
    RepoState state() const {
        if (checking) return RepoState::Checking;
        if (error) return RepoState::Error;
        if (needs_clone) return RepoState::ToClone;
        if (up_to_date) return RepoState::UpToDate;
        if (diverged()) return RepoState::Diverged;
        return RepoState::UpdateAvailable;
    }
};

} // namespace vh
