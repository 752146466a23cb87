#include "list_on_screen.h"

#include <algorithm>

namespace vh {

CardsChange cards_change(const QList<qsizetype>& shown, const QList<qsizetype>& visible,
                         qsizetype changed_from, qsizetype changed_to, bool filter_active, bool any_result) {
    if (visible.isEmpty() && filter_active && any_result) return {.kind = CardsChange::Kind::NoMatch};
    const auto first_at = [&](qsizetype result) {
        return std::lower_bound(visible.begin(), visible.end(), result) - visible.begin();
    };
    // Empty lists are never compared: Qt 6.4 compares two of them with memcmp on a null pointer.
    if (!visible.isEmpty() && visible == shown) // the same cards: the new ones are built in place
        return {.kind = CardsChange::Kind::Replace,
                .count = visible.size(),
                .first = first_at(changed_from),
                .last = first_at(changed_to)};
    qsizetype kept = 0;
    while (kept < std::min(visible.size(), shown.size()) && visible[kept] == shown[kept] &&
           visible[kept] < changed_from)
        ++kept;
    return {.kind = CardsChange::Kind::Set, .count = visible.size(), .kept = kept};
}

Summary summarise(const QList<RepoResult>& results) {
    Summary summary;
    summary.total = results.size();
    for (const RepoResult& result : results) {
        const RepoState state = result.state();
        if (state == RepoState::UpToDate) ++summary.up;
        if (result.updatable()) ++summary.updatable;
        if (state == RepoState::UpdateAvailable) ++summary.waiting;
        if (state == RepoState::Diverged) ++summary.diverged;
    }
    summary.waiting += summary.diverged;
    return summary;
}

CardsChange ListOnScreen::set_filter(const CardFilter& filter) {
    filter_ = filter;
    return show(results_.size(), results_.size());
}

void ListOnScreen::begin_check() {
    came_.clear();
    early_.clear();
}

CardsChange ListOnScreen::await_places(const QList<RepoResult>& places) {
    // config.ini changed since the last check: a place that now holds another repository waits as being
    // checked, and the places past the new list's end go, so that no repository shows twice.
    qsizetype changed_from = -1;
    if (results_.size() > places.size()) {
        results_.resize(places.size());
        changed_from = places.size();
    }
    for (qsizetype place = 0; place < results_.size(); ++place) {
        const RepoResult& shown = results_[place];
        if (place < came_.size() && came_[place]) continue;
        if (shown.name == places[place].name && shown.local_path == places[place].local_path) continue;
        RepoResult waiting = places[place];
        waiting.checking = true;
        results_[place] = waiting;
        if (changed_from < 0 || place < changed_from) changed_from = place;
    }
    const qsizetype before = results_.size();
    for (qsizetype place = before; place < places.size(); ++place) {
        if (const auto early = early_.constFind(place); early != early_.constEnd()) {
            results_.append(early_.take(place));
            continue;
        }
        RepoResult waiting = places[place];
        waiting.checking = true;
        results_.append(waiting);
    }
    if (changed_from < 0 && results_.size() > before) changed_from = before;
    return changed_from >= 0 ? show(changed_from, results_.size()) : CardsChange{};
}

bool ListOnScreen::arrive(qsizetype first, const QList<RepoResult>& results) {
    forget_failed_clones(results, false);
    const qsizetype before = results_.size();
    for (qsizetype i = 0; i < results.size(); ++i) {
        const qsizetype place = first + i;
        if (place >= came_.size()) came_.resize(place + 1, false);
        came_[place] = true;
        if (place < results_.size())
            results_[place] = results[i];
        else
            early_.insert(place, results[i]);
    }
    // Places beyond the end are filled in order: a result waits until every place above it is.
    while (!early_.isEmpty() && early_.firstKey() == results_.size())
        results_.append(early_.take(early_.firstKey()));
    const qsizetype to =
        results_.size() > before ? results_.size() : std::min(first + results.size(), before);
    if (first >= to) return false; // nothing to show yet: all of them wait beyond the end
    const bool first_waiting = arrivals_from_ < 0;
    arrivals_from_ = first_waiting ? first : std::min(arrivals_from_, first);
    arrivals_to_ = first_waiting ? to : std::max(arrivals_to_, to);
    return first_waiting;
}

CardsChange ListOnScreen::show_arrived() {
    if (arrivals_from_ < 0) return {};
    return show(std::exchange(arrivals_from_, -1), std::exchange(arrivals_to_, 0));
}

CardsChange ListOnScreen::finish(const QList<RepoResult>& results) {
    const qsizetype waiting = std::exchange(arrivals_from_, -1);
    arrivals_to_ = 0;
    const bool came = came_.size() >= results.size() && results_.size() >= results.size() &&
                      std::all_of(came_.begin(), came_.begin() + results.size(), [](bool c) { return c; });
    begin_check();
    if (came)
        results_.resize(results.size()); // what is left of the previous check's goes
    else
        results_ = results;
    forget_failed_clones(results_, true);
    end_due_ = true;
    // Come already: only those not shown yet are built anew.
    const qsizetype changed_from = !came          ? 0
                                   : waiting >= 0 ? std::min(waiting, results.size())
                                                  : results.size();
    return show(changed_from, results.size());
}

CardsChange ListOnScreen::clear() {
    results_.clear();
    visible_.clear();
    counts_ = {};
    begin_check();
    arrivals_from_ = -1;
    arrivals_to_ = 0;
    end_due_ = false;
    return {.kind = CardsChange::Kind::Clear};
}

void ListOnScreen::clone_failed(const RepoResult& res, const QString& explanation) {
    failed_clones_.insert(res.name, {res.url, res.relative_path, explanation});
}

std::optional<QString> ListOnScreen::failed_clone(const QString& name) const {
    const auto failed = failed_clones_.constFind(name);
    return failed == failed_clones_.constEnd() ? std::nullopt : std::optional(failed->explanation);
}

// The cards the filter lets through, in config.ini's order; the results from changed_from to before
// changed_to are new.
CardsChange ListOnScreen::show(qsizetype changed_from, qsizetype changed_to) {
    QList<qsizetype> visible;
    counts_ = {};
    for (qsizetype i = 0; i < results_.size(); ++i) {
        if (const RepoState state = results_[i].state(); state != RepoState::Checking)
            ++counts_[std::size_t(state)];
        if (filter_.matches(results_[i])) visible << i;
    }
    const CardsChange change =
        cards_change(visible_, visible, changed_from, changed_to, filter_.active(), !results_.isEmpty());
    visible_ = change.kind == CardsChange::Kind::NoMatch ? QList<qsizetype>() : visible;
    return change;
}

// A failed clone is forgotten once config.ini changes that section, or drops it (known once the whole
// list is in), or the working copy is there after all (cloned by hand).
void ListOnScreen::forget_failed_clones(const QList<RepoResult>& results, bool whole_list) {
    if (failed_clones_.isEmpty()) return;
    QHash<QString, FailedClone> still = whole_list ? QHash<QString, FailedClone>() : failed_clones_;
    for (const RepoResult& res : results) {
        const auto failed = failed_clones_.constFind(res.name);
        if (failed == failed_clones_.constEnd()) continue;
        if (failed->url == res.url && failed->path == res.relative_path &&
            (res.state() == RepoState::ToClone || res.state() == RepoState::Error))
            still.insert(res.name, *failed);
        else
            still.remove(res.name);
    }
    failed_clones_ = still;
}

} // namespace vh
