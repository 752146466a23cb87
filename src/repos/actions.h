#pragma once

#include "config.h"
#include "core/git.h"

namespace vh {

// The outcome of one action on a working copy: success and git's texts.
struct ActionResult {
    bool ok = false;
    QString out;
    QString err;
};

// Clones repo.url into its configured path. A failed clone leaves no trace in a folder that did
// not exist or was empty; a folder that held anything is never touched.
ActionResult do_clone(const RepoEntry& repo, int timeout_ms = GIT_TIMEOUT_MS);

// Pulls origin/branch into the working copy.
ActionResult do_pull(const QString& local_path, const QString& branch, int timeout_ms = GIT_TIMEOUT_MS);

// Puts back every tracked file modified or deleted in the working copy; untracked files stay.
ActionResult do_restore(const QString& local_path, int timeout_ms = GIT_TIMEOUT_MS);

} // namespace vh
