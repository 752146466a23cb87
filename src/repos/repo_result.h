#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vh {

// One incoming commit, as "git log --format=%h|%an|%ar|%s" prints it.
struct CommitInfo {
    QString hash;
    QString author;
    QString date;
    QString message; // may itself hold vertical bars

    bool operator==(const CommitInfo&) const = default;
};

// One line of "git diff --name-status".
struct FileChange {
    QString status;      // display text
    QString status_char; // first character of git's code
    QString file;        // for a rename or copy: both paths, tab-separated

    bool operator==(const FileChange&) const = default;
};

// Where one repository stands against its remote. States, tested in this order: error, to clone,
// up to date, otherwise update available.
struct RepoResult {
    QString name;
    QString url;
    QString local_path;    // absolute
    QString relative_path; // as configured
    bool exists = false;
    bool up_to_date = false;
    std::optional<QString> error;
    QList<CommitInfo> commits; // newest first
    QList<FileChange> files;
    QList<FileChange> local_changes;
    bool local_only = false;
    QString branch;
    QString local_hash;  // first 8 characters
    QString remote_hash; // first 8 characters
    bool needs_clone = false;
};

} // namespace vh
