/*
 * Narrows a check to the repositories that moved, then puts their new results back into the full
 * list. An empty kept list is the signal between the two functions that everything was examined.
 */
#include "partial_check.h"

#include <algorithm>

namespace vh {

CheckPlan plan_check(const QList<RepoEntry>& configured, const QList<RepoResult>& shown,
                     const QStringList& moved) {
    // Lists of different lengths compare as unequal.
    const bool same_list = std::equal(configured.begin(), configured.end(), shown.begin(), shown.end(),
                                      [](const RepoEntry& entry, const RepoResult& res) {
                                          return entry.name == res.name && entry.url == res.url &&
                                                 entry.path == res.relative_path;
                                      });
    if (moved.isEmpty() || !same_list) return {configured, {}};
    CheckPlan plan{configured, shown};
    plan.examined.removeIf([&](const RepoEntry& entry) { return !moved.contains(entry.name); });
    return plan;
}

QList<RepoResult> merge_checked(QList<RepoResult> kept, const QList<RepoResult>& checked) {
    if (kept.isEmpty()) return checked;
    // at only moves forward: with a, b, c kept and a, c checked, it stops at 0, then 2. A result
    // out of order would run it to the end and be dropped with those after it.
    qsizetype at = 0;
    for (const RepoResult& res : checked) {
        // The next match is never behind the last one.
        while (at < kept.size() && kept[at].name != res.name)
            ++at;
        if (at < kept.size()) kept[at] = res;
    }
    return kept;
}

} // namespace vh
