#pragma once

#include <QString>

#include <optional>

namespace vh {

// Where a working copy's repository is, read without git: its git directory (".git", or where a
// ".git" file points) and its common directory (the git directory, or where its "commondir" file
// points, for a linked worktree). Absolute and clean; none when ".git" is neither a folder nor a
// "gitdir:" file. Nothing but plain files is opened.
struct GitDirs {
    QString git_dir;
    QString common_dir;
};
std::optional<GitDirs> read_git_dirs(const QString& folder);

// Whether the user owns the working copy and every directory git reads for it (dirs: as read_git_dirs
// gives them, or as git names them).
bool owns_repository(const QString& folder);
bool owns_repository(const QString& folder, const GitDirs& dirs);

} // namespace vh
