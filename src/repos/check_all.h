#pragma once

#include "check.h"

#include <functional>

namespace vh {

// Checks every entry, `simultaneous` of them at a time (1: one after the other), and returns the results
// in the entries' order. Each repository's log records are written together, repositories in the
// entries' order, as a one-by-one check writes them. examined(n) is called, from the checking threads,
// each time one more repository has been examined.
QList<RepoResult> check_repos(const QList<RepoEntry>& repos, int simultaneous,
                              const std::function<void(int examined)>& examined = {},
                              int timeout_ms = GIT_TIMEOUT_MS);

} // namespace vh
