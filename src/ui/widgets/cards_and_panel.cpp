/*
 * Stacks the cards over the log panel and refits the panel's height whenever its lines change, as
 * long as moved_ is false; a drag or a successfully restored split sets it.
 */
#include "cards_and_panel.h"

#include "card_list.h"
#include "log_panel.h"

namespace vh {

CardsAndPanel::CardsAndPanel(QWidget* parent) : QSplitter(Qt::Vertical, parent) {
    setChildrenCollapsible(false);
    cards_ = new CardList(this);
    panel_ = new LogPanel(this);
    addWidget(cards_);
    addWidget(panel_);
    setStretchFactor(0, 1);
    setStretchFactor(1, 0);
    setSizes({300, 100});
    connect(panel_, &LogPanel::lines_changed, this, &CardsAndPanel::fit_panel);
    connect(this, &QSplitter::splitterMoved, this, [this] { moved_ = true; });
}

void CardsAndPanel::lay_out(const QByteArray& remembered) {
    laid_out_ = true;
    moved_ = !remembered.isEmpty() && restoreState(remembered);
    fit_panel();
}

void CardsAndPanel::fit_panel() {
    if (moved_ || !laid_out_) return;
    constexpr int FEWEST_LINES = 2;
    constexpr int MOST_LINES = 8;
    const QList<int> now = sizes();
    const int total = now.value(0) + now.value(1);
    const int lines = std::clamp(panel_->line_count(), FEWEST_LINES, MOST_LINES);
    // With 400 px to share and 12 lines, the height asked for is that of 8 lines, cut to 200 px if
    // larger.
    const int panel = std::min(panel_->height_for_lines(lines), total / 2);
    if (now.value(1) != panel) setSizes({total - panel, panel});
}

} // namespace vh
