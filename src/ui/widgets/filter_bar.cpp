#include "filter_bar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace vh {

namespace {

struct StateLabel {
    RepoState state;
    const char* text;
    const char* name;
    const char* colour; // the badge's
};

// In the order shown: what needs the user first.
constexpr StateLabel STATE_LABELS[] = {{RepoState::UpdateAvailable, "MAJ DISPO", "countUpdate", "update"},
                                       {RepoState::Error, "ERREUR", "countError", "error"},
                                       {RepoState::ToClone, "A CLONER", "countClone", "clone"},
                                       {RepoState::UpToDate, "A JOUR", "countUpToDate", "uptodate"}};

} // namespace

bool CardFilter::matches(const RepoResult& res) const {
    if (state && res.state() != *state) return false;
    return text.isEmpty() || res.name.contains(text, Qt::CaseInsensitive) ||
           res.relative_path.contains(text, Qt::CaseInsensitive);
}

FilterBar::FilterBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("filterBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(15, 8, 15, 0);
    row->setSpacing(6);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(QStringLiteral("Rechercher un depot (nom ou chemin)  Ctrl+F"));
    search_->setAccessibleName(QStringLiteral("Rechercher un depot"));
    search_->setClearButtonEnabled(true);
    search_->setContextMenuPolicy(Qt::NoContextMenu); // the toolkit's is English; the keys work as ever
    auto* empty = new QAction(search_);
    empty->setShortcut(Qt::Key_Escape);
    empty->setShortcutContext(Qt::WidgetShortcut);
    search_->addAction(empty);
    connect(empty, &QAction::triggered, search_, &QLineEdit::clear);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        filter_.text = text.trimmed();
        emit changed();
    });
    row->addWidget(search_, 1);
    for (const StateLabel& label : STATE_LABELS) {
        auto* count = new QPushButton(this);
        count->setObjectName(QLatin1String(label.name));
        count->setProperty("state", QLatin1String(label.colour));
        count->setCheckable(true);
        count->setAutoDefault(true);
        connect(count, &QPushButton::clicked, this, [this, state = label.state](bool checked) {
            choose_state(checked ? std::optional(state) : std::nullopt);
        });
        counts_[std::size_t(label.state)] = count;
        row->addWidget(count);
    }
    set_counts({});
}

void FilterBar::set_counts(const StateCounts& counts) {
    for (const StateLabel& label : STATE_LABELS) {
        QPushButton* button = counts_[std::size_t(label.state)];
        const qsizetype count = counts[std::size_t(label.state)];
        button->setText(QStringLiteral("%1 %2").arg(QLatin1String(label.text)).arg(count));
        button->setAccessibleName(
            QStringLiteral("Afficher seulement %1 : %2 depot(s)").arg(QLatin1String(label.text)).arg(count));
    }
}

// One state at a time: choosing one lets the others go; choosing it again shows every state.
void FilterBar::choose_state(std::optional<RepoState> state) {
    filter_.state = state;
    for (std::size_t i = 0; i < counts_.size(); ++i)
        counts_[i]->setChecked(state && std::size_t(*state) == i);
    emit changed();
}

QList<QWidget*> FilterBar::focus_chain() const {
    QList<QWidget*> chain{search_};
    for (const StateLabel& label : STATE_LABELS)
        chain << counts_[std::size_t(label.state)];
    return chain;
}

} // namespace vh
