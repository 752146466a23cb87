#pragma once

#include <QByteArray>
#include <QSplitter>

namespace vh {

class CardList;
class LogPanel;

// The cards above, the activity panel below. The panel is as high as its lines (two to eight, never
// more than half the split) until the user drags the split, which is then kept; what the window gains
// goes to the cards.
class CardsAndPanel : public QSplitter {
    Q_OBJECT

  public:
    explicit CardsAndPanel(QWidget* parent);

    CardList* cards() const { return cards_; }
    LogPanel* panel() const { return panel_; }
    // The window is shown and laid out: the split the user left (empty when none), or the panel fitted.
    void lay_out(const QByteArray& remembered);
    bool laid_out() const { return laid_out_; }
    // What to remember of the split: its state once the user has moved it, empty otherwise (the panel
    // then fits its lines again at the next start).
    QByteArray remembered() const { return moved_ ? saveState() : QByteArray(); }

  private:
    void fit_panel();

    CardList* cards_ = nullptr;
    LogPanel* panel_ = nullptr;
    bool laid_out_ = false;
    bool moved_ = false; // by the user: the panel keeps that height
};

} // namespace vh
