#pragma once

#include "check.h"

#include <functional>

namespace vh {

// What a check tells while it runs, from the checking threads, one call at a time.
struct CheckProgress {
    // One more repository has been examined: `examined` of them so far.
    std::function<void(int examined)> examined;
    // The result of the index-th entry, as soon as it is in: in any order, each once.
    std::function<void(qsizetype index, const RepoResult& result)> done;
    // At the end: a server that did not answer or refused the connection, and how many of its
    // repositories were not asked after that.
    std::function<void(const QString& server, int unasked)> servers_down;
};

// Checks every entry, `simultaneous` of them at a time (1: one after the other), and returns the results
// in the entries' order. Entries are taken in order, except that those of a password server waiting for
// a person's answer wait for it while the others go; once a server does not answer or refuses the
// connection, its other entries are not asked. Those whose remote is on this machine run at most as many at a
// time as there are cores. Each repository's log records are written together, repositories in the entries'
// order, as a one-by-one check writes them.
QList<RepoResult> check_repos(const QList<RepoEntry>& repos, int simultaneous,
                              const CheckProgress& progress = {}, const CommandLimits& limits = {});

} // namespace vh
