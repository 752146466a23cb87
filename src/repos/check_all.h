#pragma once

#include "check.h"

#include <functional>

namespace vh {

// Whether git reaches that remote on this machine, by git's own rule: a folder or a file:// URL, but
// not a network share.
bool remote_on_this_machine(const QString& url);

// Checks every entry, `simultaneous` of them at a time (1: one after the other), and returns the results
// in the entries' order. Those whose remote is on this machine run at most as many at a time as there
// are cores. Each repository's log records are written together, repositories in the
// entries' order, as a one-by-one check writes them. examined(n) is called, from the checking threads,
// each time one more repository has been examined.
QList<RepoResult> check_repos(const QList<RepoEntry>& repos, int simultaneous,
                              const std::function<void(int examined)>& examined = {},
                              int timeout_ms = GIT_TIMEOUT_MS);

} // namespace vh
