#pragma once

#include "config.h"
#include "repo_result.h"

#include <QList>
#include <QStringList>

namespace vh {

// What one check examines, and the results it leaves as they are.
struct CheckPlan {
    QList<RepoEntry> examined;
    QList<RepoResult> kept; // the list on screen, when only some repositories are examined; else empty
};

// After the watch's news (moved: the names of the repositories whose branch moved) only those are
// examined: the watch has just found the others' branches where the list on screen saw them. A list
// that config.ini no longer matches (names, urls and paths, in order), and a check asked for without
// news, examine every configured repository.
CheckPlan plan_check(const QList<RepoEntry>& configured, const QList<RepoResult>& shown,
                     const QStringList& moved);

// The check's list: the kept results with the examined ones in their place, or the examined ones alone
// when nothing was kept. Both lists follow config.ini's order, so one pass merges them.
QList<RepoResult> merge_checked(QList<RepoResult> kept, const QList<RepoResult>& checked);

} // namespace vh
