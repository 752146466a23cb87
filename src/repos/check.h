#pragma once

#include "config.h"
#include "core/git.h"
#include "repo_result.h"

namespace vh {

// Fetches origin and compares: to clone, up to date, incoming commits and files, local changes.
// Never changes the working copy; git failures end up in the result's error.
RepoResult check_repo(const RepoEntry& repo, int timeout_ms = GIT_TIMEOUT_MS);

enum class ChangeSide { Remote, Local };

// "M\tpath" as a FileChange with the side's status text; nothing for a line without a tab.
std::optional<FileChange> parse_status_line(QStringView line, ChangeSide side);
QList<FileChange> parse_status_lines(const QString& output, ChangeSide side);

// "hash|author|date|subject", split at the first three bars; nothing unless four parts.
std::optional<CommitInfo> parse_commit_line(QStringView line);
QList<CommitInfo> parse_commit_lines(const QString& output);

} // namespace vh
