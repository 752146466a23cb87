#pragma once

#include "compare.h"
#include "core/git.h"
#include "core/outcome.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vh {

// A working copy that belongs to another account: git refuses it for the user, since its
// configuration would run under the user's account, until the user's own git configuration trusts it.
struct ForeignCopy {
    QString owner;          // the account that owns what was found (the folder, its .git, a file of it)
    QString safe_directory; // the folder as git's safe.directory names it
};

// What the program may do with a working copy, read before any git command runs there.
struct RepoTrust {
    std::optional<QString> error; // its .git or a configuration file cannot be read
    std::optional<ForeignCopy> foreign;
    QString origin_url; // remote.origin.url as its file says
    QString git_dir;    // its git directory, absolute

    // Whether the program may work on it; else why not, for the card.
    Outcome usable() const;
};

// The card's text for another account's working copy.
QString foreign_copy_text(const ForeignCopy& foreign);

// Reads a working copy without git and tells whether the program may work on it, as git's own
// ownership rule would: the folder, its .git, the git and common directories, the configuration
// files and the hooks must be the user's, unless the user's own git configuration trusts the folder
// (safe.directory in the global or system file). It may refuse earlier than git, never accept more:
// git still refuses what it sees itself. The user's own repositories cost no git command here.
RepoTrust examine_repository(const QString& folder, int timeout_ms = GIT_TIMEOUT_MS);

// The same card from git's own refusal of folder ("detected dubious ownership"); none for another
// failure.
std::optional<ForeignCopy> foreign_from_refusal(const QString& folder, const QString& git_text);

// The user trusts a working copy of another account, as git suggests: `git config --global --add
// safe.directory <folder>`, so that the user's own git agrees.
Outcome trust_repository(const QString& safe_directory, int timeout_ms = GIT_TIMEOUT_MS);

// The folder a remote names on this machine or a share ("/srv/x.git", "../x.git" from base, "C:\\x",
// "file:///srv/x.git"), absolute; none for a network remote ("https://...", "host:path").
std::optional<QString> remote_folder(const QString& url, const QString& base);

// The url as git gets it: a relative path ("../depot.git") joins base, any other url stays as it is.
QString url_from(const QString& url, const QString& base);

// The options a fetch or a clone needs to read a remote that is a folder on this machine
// ("/srv/x.git", "../x.git" from base, "file:///srv/x.git") whoever owns it: git starts upload-pack
// there with an environment of its own, so the folder's safe.directory goes into that command,
// quoted for the shell git runs it with. Empty for a network remote.
QStringList remote_folder_options(const QString& url, const QString& base);
FetchSource fetch_source(const QString& url, const QString& base);

// Whether the repository's working tree is folder itself; fails with why an update must not run
// (core.worktree pointing elsewhere).
Outcome worktree_is_folder(const QString& folder, int timeout_ms = GIT_TIMEOUT_MS);

} // namespace vh
