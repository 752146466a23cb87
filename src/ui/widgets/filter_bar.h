#pragma once

#include "repos/repo_result.h"
#include "ui/models/card_values.h"

#include <QWidget>

#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vh {

// Above the cards: a search field (Escape empties it) and one count per state ("MAJ DISPO 3",
// "DIVERGE 1", "ERREUR 2", "A CLONER 1", "A JOUR 994"), each a toggle that shows only that state.
class FilterBar : public QWidget {
    Q_OBJECT

  public:
    explicit FilterBar(QWidget* parent);

    const CardFilter& filter() const { return filter_; }
    // The counts of every state, and how many cards the filter shows ("n sur N affiches" while one is
    // on). Only what changed is set again: a screen reader hears a count when it changes.
    void set_counts(const StateCounts& counts, qsizetype shown);
    QLineEdit* search() const { return search_; }
    // The bar's parts in Tab order.
    QList<QWidget*> focus_chain() const;

  signals:
    void changed();

  private:
    void choose_state(std::optional<RepoState> state);

    CardFilter filter_;
    QLineEdit* search_ = nullptr;
    std::array<QPushButton*, std::tuple_size_v<StateCounts>> counts_{}; // indexed by RepoState
    QLabel* shown_ = nullptr;
};

} // namespace vh
