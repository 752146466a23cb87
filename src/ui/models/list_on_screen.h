#pragma once

#include "card_values.h"
#include "repos/repo_result.h"

#include <QHash>
#include <QList>
#include <QMap>

#include <optional>
#include <utility>

namespace vh {

// What the list on screen shows after a change: `visible` (indexes into the results, ascending) in place
// of `shown`, where the results from `changed_from` to before `changed_to` are new. Cards above the new
// results that keep their places are kept; a card is never kept past the end of the new list.
CardsChange cards_change(const QList<qsizetype>& shown, const QList<qsizetype>& visible,
                         qsizetype changed_from, qsizetype changed_to, bool filter_active, bool any_result);

// The summary a check ends with.
struct Summary {
    int up = 0;
    qsizetype total = 0;
    qsizetype waiting = 0;   // repositories the server has news for: update available and diverged
    qsizetype updatable = 0; // the ones "Tout mettre a jour" takes (no work under way)
    qsizetype diverged = 0;  // branches with local commits the server lacks, and incoming ones
};
Summary summarise(const QList<RepoResult>& results);

// The list on screen without a widget: the results (of the last check, and of the running one as they
// come), the filter and what it lets through, the last failed clone of each repository, the counts and
// the summary. Each change answers how the cards follow (a CardsChange); the card list builds cards
// only from the indexes given here (`card`).
class ListOnScreen {
  public:
    const QList<RepoResult>& results() const { return results_; }
    // The cards the filter lets through, and the result behind the index-th of them.
    qsizetype card_count() const { return visible_.size(); }
    const RepoResult& card(qsizetype index) const { return results_[visible_[index]]; }
    const CardFilter& filter() const { return filter_; }
    // How many results are in each state, and the summary of them all.
    const StateCounts& counts() const { return counts_; }
    Summary summary() const { return summarise(results_); }

    // Another filter: the cards it lets through.
    CardsChange set_filter(const CardFilter& filter);
    // A check starts: its results will come from the top.
    void begin_check();
    // The places of the running check beyond the list's end, and those that now hold another repository
    // (config.ini changed), shown as being checked until their results come; places past its end go
    // (places: the repositories it checks, in order; their names and folders).
    CardsChange await_places(const QList<RepoResult>& places);
    // The running check's results from `first` on, in any order: each takes its place in the list
    // (beyond the list's end, once every place above it is filled). True when nothing was waiting to be
    // shown: the window shows them a moment later (show_arrived), with those that come meanwhile.
    bool arrive(qsizetype first, const QList<RepoResult>& results);
    // The results come since the last time shown in their places; the previous check's stay in theirs.
    CardsChange show_arrived();
    // A check's whole list. What came of it already stays as it is; the rest of the previous check's
    // goes. Its summary is due once its cards are placed (take_end).
    CardsChange finish(const QList<RepoResult>& results);
    // No result at all (nothing to check).
    CardsChange clear();
    // Whether a finished list waits for its summary, which is then no longer due.
    bool take_end() { return std::exchange(end_due_, false); }
    bool end_due() const { return end_due_; }

    // A clone that failed, remembered for its card until a clone of it works or its section of
    // config.ini changes, or the working copy is there after all.
    void clone_failed(const RepoResult& res, const QString& explanation);
    void clone_worked(const QString& name) { failed_clones_.remove(name); }
    std::optional<QString> failed_clone(const QString& name) const;

  private:
    struct FailedClone {
        QString url;
        QString path;
        QString explanation;
    };

    CardsChange show(qsizetype changed_from, qsizetype changed_to);
    void forget_failed_clones(const QList<RepoResult>& results, bool whole_list);

    QList<RepoResult> results_;
    QList<qsizetype> visible_; // indexes into results_ of the cards shown
    CardFilter filter_;
    StateCounts counts_{};
    QList<bool> came_;                  // which places the running check has filled
    QMap<qsizetype, RepoResult> early_; // results come for a place beyond the list's end, kept until then
    qsizetype arrivals_from_ = -1;      // the places come since the last time shown: from here
    qsizetype arrivals_to_ = 0;         // to before here
    bool end_due_ = false;
    QHash<QString, FailedClone> failed_clones_;
};

} // namespace vh
