#pragma once

#include "compare.h"
#include "core/git.h"
#include "core/outcome.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vh {

// What the program may do with a working copy, read before anything of the repository's own can run.
struct RepoTrust {
    // The user's own: the user owns its folder, its .git and the directories git reads (the git and the
    // common directory), or the user's own git configuration trusts it (safe.directory in the global or
    // system file). Its configuration is the user's choice.
    bool own = false;
    // Its .git leads out of the folder to a repository that is not this working copy's: the card's text.
    std::optional<QString> misdirected;
    // For a repository of another account: the setting or file that keeps it untouched (a key outside
    // the allow-list, an include, a filter in info/attributes, alternates); none when it is plain.
    std::optional<QString> refused;
    std::optional<QString> error; // its configuration could not be read
    QString origin_url;           // remote.origin.url as configured (for the user's own: as its file says)

    // Whether the program may work on it; else why not, for the card ("Depot d'un autre utilisateur avec
    // une configuration a verifier : ...").
    Outcome usable(const QString& folder) const;
};

// Reads a working copy's configuration (without running anything it names) and tells whether the
// program may work on it. Another account's repository must fetch from configured_url (config.ini's,
// as git would compare it; not checked when empty): its own configuration may not send the user's
// rights elsewhere. The user's own repositories cost no git command here.
RepoTrust examine_repository(const QString& folder, const QString& configured_url = {},
                             int timeout_ms = GIT_TIMEOUT_MS);

// A remote's address as git compares two of them: a folder (a path, relative to base, or file://) by
// its clean absolute path; a URL with its scheme and host in lower case, without its default port, a
// trailing slash or "." and ".." segments; git's "host:path" form as it is.
QString comparable_remote(const QString& url, const QString& base);

// Whether a key of another account's repository configuration is one that cannot name a program or
// another folder, with its value.
bool harmless_setting(const QString& key, const QString& value);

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
