/*
 * Turns the search text and the state buttons into one CardFilter and signals each change through
 * changed(). The bar counts no cards itself: set_counts is handed the numbers and refreshes the
 * labels and the summary. The summary's visibility is also settled there, so a listener has to
 * call set_counts after changed() for it to follow the filter.
 */
#include "filter_bar.h"

#include "state_look.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <numeric>

namespace vh {

namespace {

// The counts in the order shown (what needs the user first), with their object names.
constexpr std::pair<RepoState, const char*> COUNTS[] = {{RepoState::UpdateAvailable, "countUpdate"},
                                                        {RepoState::Diverged, "countDiverged"},
                                                        {RepoState::Error, "countError"},
                                                        {RepoState::ToClone, "countClone"},
                                                        {RepoState::UpToDate, "countUpToDate"}};

} // namespace

FilterBar::FilterBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("filterBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(15, 6, 15, 0);
    row->setSpacing(6);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(QStringLiteral("Rechercher un depot (nom ou chemin)  Ctrl+F"));
    search_->setAccessibleName(QStringLiteral("Rechercher un depot"));
    search_->setToolTip(QStringLiteral("Ctrl+F : rechercher ; Echap : vider la recherche"));
    search_->setClearButtonEnabled(true);
    // The toolkit's clear button has no name of its own for a screen reader.
    if (auto* clear = search_->findChild<QToolButton*>()) {
        clear->setAccessibleName(QStringLiteral("Vider la recherche"));
        clear->setToolTip(QStringLiteral("Vider la recherche (Echap)"));
    }
    search_->setContextMenuPolicy(Qt::NoContextMenu); // the toolkit's is English; the keys work as ever
    auto* empty = new QAction(search_);
    empty->setShortcut(Qt::Key_Escape);
    // The shortcut fires only while the search field itself has the focus, so Escape keeps its
    // other uses elsewhere in the window.
    empty->setShortcutContext(Qt::WidgetShortcut);
    search_->addAction(empty);
    connect(empty, &QAction::triggered, search_, &QLineEdit::clear);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Spaces around the text don't count: " abc " filters as "abc". The signal still goes out
        // when only such a space was typed.
        filter_.text = text.trimmed();
        emit changed();
    });
    row->addWidget(search_, 1);
    shown_ = new QLabel(this);
    shown_->setObjectName(QStringLiteral("shownCount"));
    shown_->hide();
    row->addWidget(shown_);
    for (const auto& [state, name] : COUNTS) {
        auto* count = new QPushButton(this);
        count->setObjectName(QLatin1String(name));
        count->setProperty("state", QLatin1String(state_look(state).colour));
        count->setCheckable(true);
        count->setAutoDefault(true);
        // clicked comes from a press, not from setChecked, so choose_state can set the buttons
        // without being called again. The button has already toggled by then: unchecked means the
        // user let go of the chosen state.
        connect(count, &QPushButton::clicked, this, [this, state = state](bool checked) {
            choose_state(checked ? std::optional(state) : std::nullopt);
        });
        counts_[std::size_t(state)] = count;
        row->addWidget(count);
    }
    // Gives every button its label at zero, so that none is blank before the first real counts.
    set_counts({}, 0);
}

void FilterBar::set_counts(const StateCounts& counts, qsizetype shown) {
    for (const auto& [state, name] : COUNTS) {
        const QLatin1String text(state_look(state).text);
        const qsizetype count = counts[std::size_t(state)];
        QPushButton* button = counts_[std::size_t(state)];
        const QString label = QStringLiteral("%1 %2").arg(text).arg(count);
        if (button->text() == label) continue;
        button->setText(label);
        button->setAccessibleName(QStringLiteral("Afficher seulement %1 : %2 depot(s)").arg(text).arg(count));
    }
    // The total is taken over the whole array, whatever the filter: counts of 3, 1, 2, 1 and 994
    // with 3 cards shown give "3 sur 1001 affiches".
    const qsizetype total = std::accumulate(counts.begin(), counts.end(), qsizetype(0));
    const QString summary = QStringLiteral("%1 sur %2 affiches").arg(shown).arg(total);
    if (shown_->text() != summary) shown_->setText(summary);
    shown_->setVisible(filter_.active());
}

// One state at a time: choosing one lets the others go; choosing it again shows every state.
void FilterBar::choose_state(std::optional<RepoState> state) {
    // Stored before the signal, so that a listener reading filter() gets the new state. With
    // nullopt the loop below unchecks every button.
    filter_.state = state;
    for (std::size_t i = 0; i < counts_.size(); ++i)
        counts_[i]->setChecked(state && std::size_t(*state) == i);
    emit changed();
}

QList<QWidget*> FilterBar::focus_chain() const {
    QList<QWidget*> chain{search_};
    for (const auto& [state, name] : COUNTS)
        chain << counts_[std::size_t(state)];
    return chain;
}

} // namespace vh
