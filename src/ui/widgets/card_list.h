#pragma once

#include "ui/models/card_values.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>

#include <functional>

class QFrame;
class QPushButton;

namespace vh {

// The scrolled list of cards. A list of any length is placed in slices of time, so that the window keeps
// answering, and only the cards near what is on screen exist: a page of cards far from the view is
// released (its cards deleted, its place kept at its measured size) and built again when it comes near.
// Ten thousand repositories cost the memory of a few pages. A wheel turned anywhere in the window
// scrolls this list. Every card is as wide as the list's view (its parts give way, its badge stays).
// The keyboard reaches every card: Tab and Shift+Tab go from card to card in list order, building a
// page when focus needs it; Page Up, Page Down, Home and End scroll the list and move the focus along.
class CardList : public QScrollArea {
    Q_OBJECT

  public:
    // The card of the list's index-th repository, built anew each time its page comes near the view.
    using MakeCard = std::function<QFrame*(qsizetype index)>;

    explicit CardList(QWidget* parent);
    ~CardList() override;

    // Replaces the list with `count` cards from make_card; `placed` follows once the last is placed.
    void show_cards(qsizetype count, MakeCard make_card) { set_cards(count, std::move(make_card), 0); }
    // The list now has `count` cards from make_card, of which the first `kept` stay as they are; the
    // others are placed anew and `placed` follows.
    void set_cards(qsizetype count, MakeCard make_card, qsizetype kept);
    // The cards from `first` to before `last` are built anew, in their places: at once where they are
    // built, when they come near elsewhere.
    void replace_cards(qsizetype first, qsizetype last);
    // Whether cards are still being placed (`placed` is to come).
    bool placing() const { return placed_count_ < count_; }
    // Replaces the list with that one card, placed at once.
    void show_single(QFrame* card);
    // Follows a change: cards from make_card, or no_match's one card.
    void apply(const CardsChange& change, const MakeCard& make_card,
               const std::function<QFrame*()>& no_match);
    // Takes the cards away at once (no button of theirs can be pressed); they are deleted in slices.
    void clear();
    // The cards that exist now, top to bottom.
    QList<QFrame*> built_cards() const;
    // The cards built and the parts of each that take the focus, in the window's Tab order.
    QList<QWidget*> focus_chain() const;
    // A button of the card of that working copy (its "localPath"), while that card is built: its action
    // ("cardAction") or another by its object name.
    QPushButton* card_button(const QString& local_path,
                             const QString& name = QStringLiteral("cardAction")) const;
    // That button off while its command runs; the focus it had goes to its card, not to whatever button
    // comes next in the window.
    void disable_card_button(const QString& local_path, const QString& name = QStringLiteral("cardAction"));

  signals:
    // Every card of the newest list is placed.
    void placed();
    // A page of cards was built again: the window lays its tab chain anew.
    void cards_built();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct Page {
        QPointer<QWidget> widget;
        qsizetype first = 0; // the index of its first card
        qsizetype count = 0;
        bool built = false;
        bool building = false; // its cards are being made
        QSize size;            // measured once full, kept while released
    };

    void place_from(qsizetype next, int generation);
    void add_card(QFrame* card, qsizetype index);
    void finish_last_page();
    void build(Page& page);
    void release(Page& page);
    bool pinned(const Page& page) const;
    void cut_from(qsizetype kept);
    void hold_focus_from(qsizetype first);
    void focus_card(qsizetype index, bool last_stop = false);
    QFrame* card_at(qsizetype index);
    qsizetype index_of(const QWidget* widget) const;
    void fit_width(Page& page) const;
    void follow_view();
    bool scroll_by_wheel(QObject* watched, QEvent* event);
    void delete_later_in_slices(QList<QPointer<QWidget>> widgets);

    QWidget* scroll_frame = nullptr; // the scrolled widget that holds the pages
    QList<Page> pages_;
    MakeCard make_card_;
    qsizetype count_ = 0;
    qsizetype placed_count_ = 0;
    // The card that had the focus when it was taken away, with the name of its part that had it: the
    // focus goes back there once that card is placed again.
    qsizetype focus_index_ = -1;
    QString focus_part_;
    int generation_ = 0;
    int wheel_remainder_ = 0;
    bool forwarding_wheel_ = false;
};

} // namespace vh
