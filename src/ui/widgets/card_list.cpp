#include "card_list.h"

#include "wheel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace vh {

namespace {

// The longest the list works on cards (placing or deleting them) before it answers its events again.
constexpr int SLICE_MS = 4;
// Placing a card lays out its page and the list of pages, never every card: placing n cards takes
// time in proportion to n. A page is also what is built or released as a whole.
constexpr int CARDS_PER_PAGE = 16;
constexpr int CARD_SCROLL_UNIT_PX = 40;
// Pages within this many view heights above and below the view stay built, so that Tab and the wheel
// find the next cards already there.
constexpr int VIEWS_KEPT = 3;

// Where Tab stops in a card, in order: the card itself (its name and state), then its parts that take
// the focus (its selectable error, its buttons).
QList<QWidget*> focus_stops(QFrame* card) {
    QList<QWidget*> stops{card};
    for (QWidget* part : card->findChildren<QWidget*>())
        if ((part->focusPolicy() & Qt::TabFocus) && part->isEnabled() && !part->isHidden()) stops << part;
    return stops;
}

} // namespace

CardList::CardList(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("canvas"));
    // Not a Tab stop of its own (its cards are), but it holds the focus while a focused card is placed anew.
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("Depots"));
    setWidgetResizable(false); // the pages, as wide as the view, give the list its size
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(CARD_SCROLL_UNIT_PX);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu); // the toolkit's is English
    scroll_frame = new QWidget;
    scroll_frame->setObjectName(QStringLiteral("scrollFrame"));
    auto* pages = new QVBoxLayout(scroll_frame);
    pages->setContentsMargins(0, 5, 0, 5); // 5 px above and below every card
    pages->setSpacing(10);
    pages->setSizeConstraint(QLayout::SetFixedSize); // the frame follows its content's size
    setWidget(scroll_frame);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { follow_view(); });
    // Wheel events only: the list scrolls whatever part of the window the pointer is over.
    qApp->installEventFilter(this);
}

CardList::~CardList() {
    qApp->removeEventFilter(this);
}

void CardList::set_cards(qsizetype count, MakeCard make_card, qsizetype kept) {
    kept = std::clamp<qsizetype>(kept, 0, std::min(placed_count_, count));
    ++generation_; // cards still being placed for the older list stop here
    hold_focus_from(kept);
    make_card_ = std::move(make_card);
    cut_from(kept);
    count_ = count;
    placed_count_ = kept;
    place_from(kept, generation_);
}

void CardList::apply(const CardsChange& change, const MakeCard& make_card,
                     const std::function<QFrame*()>& no_match) {
    switch (change.kind) {
    case CardsChange::Kind::None:
        return;
    case CardsChange::Kind::Replace:
        replace_cards(change.first, change.last);
        return;
    case CardsChange::Kind::Set:
        set_cards(change.count, make_card, change.kept);
        return;
    case CardsChange::Kind::NoMatch:
        show_single(no_match());
        return;
    case CardsChange::Kind::Clear:
        clear();
        return;
    }
}

void CardList::show_single(QFrame* card) {
    clear();
    add_card(card, 0);
    finish_last_page();
}

void CardList::replace_cards(qsizetype first, qsizetype last) {
    last = std::min(last, placed_count_);
    if (first >= last) return;
    for (qsizetype i = first; i < last; ++i) {
        Page& page = pages_[i / CARDS_PER_PAGE];
        if (!page.built) continue; // built from the new results when it comes near, and measured then
        auto* column = static_cast<QVBoxLayout*>(page.widget->layout());
        const int at = int(i - page.first);
        QWidget* old = column->itemAt(at)->widget();
        const QWidget* focus = QApplication::focusWidget();
        const bool had_focus = focus && (focus == old || old->isAncestorOf(focus));
        QFrame* card = make_card_(i);
        column->insertWidget(at, card);
        if (page.widget->isVisible()) card->show();
        // The focus goes straight from the old card to its new one, so that a screen reader announces
        // it once; held by the list (never passed on to a button elsewhere) when it cannot.
        if (had_focus) {
            focus_part_ = focus->objectName();
            focus_card(i);
            if (old->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == old)
                setFocus(Qt::OtherFocusReason);
        }
        delete old;
    }
    follow_view();
}

// Builds cards for at most a slice of time, then lets the event loop run before the next slice. A newer
// list stops the slices of an older one.
void CardList::place_from(qsizetype next, int generation) {
    if (generation != generation_) return;
    QElapsedTimer slice;
    slice.start();
    while (next < count_ && slice.elapsed() < SLICE_MS) {
        add_card(make_card_(next), next);
        placed_count_ = ++next;
    }
    if (next < count_) {
        QTimer::singleShot(0, this, [this, next, generation] { place_from(next, generation); });
        return;
    }
    finish_last_page();
    // The focus the list held for a card placed anew goes back to that card, unless the user has
    // moved it meanwhile.
    if (focus_index_ >= 0 && hasFocus() && count_ > 0) focus_card(std::min(focus_index_, count_ - 1));
    focus_index_ = -1;
    emit placed();
}

// A page shows once it is full (or the last card is placed): its cards are polished and laid out once,
// together.
void CardList::add_card(QFrame* card, qsizetype index) {
    if (pages_.isEmpty() || pages_.last().count >= CARDS_PER_PAGE) {
        finish_last_page();
        auto* page = new QWidget(scroll_frame);
        page->setObjectName(QStringLiteral("cardPage"));
        page->hide();
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(scroll_frame->layout()->spacing());
        scroll_frame->layout()->addWidget(page);
        pages_.append(Page{.widget = page, .first = index, .built = true});
        fit_width(pages_.last());
    }
    Page& page = pages_.last();
    page.widget->layout()->addWidget(card);
    ++page.count;
    page.size = {}; // measured again with it
    if (page.widget->isVisible()) card->show();
    // Styled and measured now, within the slice that built it, rather than all at once when its page shows.
    card->ensurePolished();
    card->layout()->activate();
}

void CardList::finish_last_page() {
    if (pages_.isEmpty() || pages_.last().size.isValid()) return;
    Page& page = pages_.last();
    page.widget->layout()->activate();
    page.size = page.widget->sizeHint().boundedTo(page.widget->maximumSize());
    page.widget->show();
    follow_view();
}

// The pages near the view are built, the others released; the places of all stay as measured.
void CardList::follow_view() {
    if (pages_.isEmpty() || !make_card_) return;
    scroll_frame->layout()->activate(); // the pages' places as they are now
    const int view = viewport()->height();
    const int top = verticalScrollBar()->value() - VIEWS_KEPT * view;
    const int bottom = verticalScrollBar()->value() + (VIEWS_KEPT + 1) * view;
    bool built = false;
    for (Page& page : pages_) {
        if (!page.size.isValid() || page.building) continue; // still being filled
        const QRect place = page.widget->geometry();
        const bool near = place.bottom() >= top && place.top() <= bottom;
        if (near && !page.built) {
            build(page);
            built = true;
        } else if (!near && page.built && !pinned(page)) {
            release(page);
        }
    }
    if (built) emit cards_built();
}

void CardList::build(Page& page) {
    // A card shown moves the scroll bar, and the view it then follows leaves this page alone until it
    // is whole: never built a second time, nor released half built.
    page.building = true;
    for (qsizetype i = page.first; i < page.first + page.count; ++i) {
        QFrame* card = make_card_(i);
        page.widget->layout()->addWidget(card);
        card->show(); // at once: a card still hidden would count for nothing in its page's height
    }
    page.building = false;
    page.built = true;
    fit_width(page);
    page.widget->layout()->activate();
}

void CardList::release(Page& page) {
    page.widget->layout()->activate();
    page.size = page.widget->sizeHint().boundedTo(page.widget->maximumSize());
    page.built = false;
    fit_width(page);
    qDeleteAll(page.widget->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly));
}

// Every page is as wide as the view, and its cards with it: a wide window gives them room rather than an
// empty margin. A released one keeps its measured height.
void CardList::fit_width(Page& page) const {
    const int width = std::max(1, viewport()->width());
    if (page.built) {
        page.widget->setMinimumSize(width, 0);
        page.widget->setMaximumSize(width, QWIDGETSIZE_MAX);
    } else {
        page.widget->setFixedSize(width, page.size.height());
    }
}

// A page stays built while it holds the focus or a card whose command runs (its button, disabled,
// shows the command's progress).
bool CardList::pinned(const Page& page) const {
    const QWidget* focus = QApplication::focusWidget();
    if (focus && page.widget->isAncestorOf(focus)) return true;
    const QList<QPushButton*> buttons = page.widget->findChildren<QPushButton*>();
    return std::any_of(buttons.begin(), buttons.end(), [](const QPushButton* b) { return !b->isEnabled(); });
}

void CardList::clear() {
    ++generation_; // cards still being placed for an older list stop here
    hold_focus_from(0);
    cut_from(0);
    make_card_ = nullptr;
    count_ = 0;
    placed_count_ = 0;
}

// The cards from `kept` on leave the list: whole pages out of it and hidden at once, so that no button
// of an old card can be pressed, and deleted in slices; the cards of a page cut in its middle at once.
void CardList::cut_from(qsizetype kept) {
    const qsizetype whole_pages = (kept + CARDS_PER_PAGE - 1) / CARDS_PER_PAGE;
    QList<QPointer<QWidget>> old;
    while (pages_.size() > whole_pages) {
        const Page page = pages_.takeLast();
        page.widget->hide();
        scroll_frame->layout()->removeWidget(page.widget);
        old.prepend(page.widget);
    }
    delete_later_in_slices(old);
    if (pages_.isEmpty()) return;
    Page& page = pages_.last();
    // A last page that is not full takes the cards placed next: it must be built for them (a released
    // one would get them beside its own, built again later) and measured again.
    const bool cut_inside = page.first + page.count > kept;
    if (!cut_inside && page.count >= CARDS_PER_PAGE) return;
    if (!cut_inside) {
        if (!page.built) build(page);
    } else if (page.built) {
        QLayout* column = page.widget->layout();
        while (page.first + page.count > kept) {
            QLayoutItem* item = column->takeAt(int(--page.count));
            delete item->widget();
            delete item;
        }
    } else {
        // Released: built again with the cards that stay, and only those: the new list may end before
        // the page's old end.
        page.count = kept - page.first;
        build(page);
    }
    page.size = {}; // measured again once full
}

// When the focus is on a card about to leave, the list holds it (never a button elsewhere, which one
// key could press) until that card is placed again.
void CardList::hold_focus_from(qsizetype first) {
    const QWidget* focus = QApplication::focusWidget();
    const qsizetype index = focus ? index_of(focus) : -1;
    if (index < first) return;
    focus_index_ = index;
    focus_part_ = focus->objectName();
    setFocus(Qt::OtherFocusReason);
}

// The card of that index, its page built if it was released; null while it is not placed yet.
QFrame* CardList::card_at(qsizetype index) {
    if (index < 0 || index >= placed_count_) return nullptr;
    Page& page = pages_[index / CARDS_PER_PAGE];
    if (!page.built) {
        build(page);
        emit cards_built();
    }
    QLayoutItem* item = page.widget->layout()->itemAt(int(index - page.first));
    return item ? qobject_cast<QFrame*>(item->widget()) : nullptr;
}

// The index of the card holding that widget, or -1.
qsizetype CardList::index_of(const QWidget* widget) const {
    for (const QWidget* w = widget; w && w != scroll_frame; w = w->parentWidget())
        for (const Page& page : pages_)
            if (w->parentWidget() == page.widget) return page.first + page.widget->layout()->indexOf(w);
    return -1;
}

// Focus on a card: on its part that had it before (focus_part_, by name) when there is one, else on its
// last stop (Shift+Tab coming from below) or on the card itself; the list scrolls to it.
void CardList::focus_card(qsizetype index, bool last_stop) {
    QFrame* card = card_at(index);
    if (!card) return;
    const QList<QWidget*> stops = focus_stops(card);
    QWidget* target = last_stop ? stops.last() : card;
    for (QWidget* stop : stops)
        if (!focus_part_.isEmpty() && stop->objectName() == focus_part_) target = stop;
    focus_part_.clear();
    // The focus first: laying the list out moves the scroll bar, and the view it follows then releases
    // every page that holds no focus, this card's among them.
    const QPointer<QWidget> focused = target;
    target->setFocus(last_stop ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    scroll_frame->layout()->activate();
    if (focused) ensureWidgetVisible(focused, 0, 10);
}

// Tab and Shift+Tab within the list go from stop to stop and card to card in list order, through pages
// not built yet; at either end of the list they go on along the window's chain.
bool CardList::focusNextPrevChild(bool next) {
    QWidget* focus = QApplication::focusWidget();
    const qsizetype index = focus ? index_of(focus) : -1;
    // The no-match card is no card of the list: Tab leaves it along the window's chain.
    QFrame* card = index < 0 ? nullptr : card_at(index);
    if (!card) return QScrollArea::focusNextPrevChild(next);
    const QList<QWidget*> stops = focus_stops(card);
    const qsizetype to = stops.indexOf(focus) + (next ? 1 : -1);
    if (stops.contains(focus) && to >= 0 && to < stops.size()) {
        stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        ensureWidgetVisible(stops[to], 0, 10);
        return true;
    }
    const qsizetype other = index + (next ? 1 : -1);
    if (other < 0 || other >= placed_count_) return QScrollArea::focusNextPrevChild(next);
    focus_card(other, !next);
    return true;
}

// Page Up, Page Down, Home and End scroll the list, and the focus follows to the card at the top of
// the view (the first or last card for Home and End).
void CardList::keyPressEvent(QKeyEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    const bool page_down = event->matches(QKeySequence::MoveToNextPage);
    if (page_down || event->matches(QKeySequence::MoveToPreviousPage)) {
        bar->triggerAction(page_down ? QAbstractSlider::SliderPageStepAdd
                                     : QAbstractSlider::SliderPageStepSub);
        scroll_frame->layout()->activate();
        for (QFrame* card : built_cards())
            if (card->mapTo(scroll_frame, QPoint(0, card->height())).y() > bar->value()) {
                const int value = bar->value();
                card->setFocus(Qt::OtherFocusReason);
                bar->setValue(value); // the page moved as asked, whatever the focus did
                return;
            }
    } else if (event->key() == Qt::Key_Home && placed_count_ > 0) {
        focus_card(0);
        bar->setValue(0);
    } else if (event->key() == Qt::Key_End && placed_count_ > 0) {
        focus_card(placed_count_ - 1);
        bar->setValue(bar->maximum());
    } else {
        QScrollArea::keyPressEvent(event);
    }
}

// A card at a time, for at most a slice of time per turn of the event loop: a whole page of cards at
// once would hold the window up for tens of milliseconds.
void CardList::delete_later_in_slices(QList<QPointer<QWidget>> pages) {
    QElapsedTimer slice;
    slice.start();
    while (!pages.isEmpty() && slice.elapsed() < SLICE_MS) {
        QWidget* page = pages.first();
        QWidget* card = page ? page->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
        if (card)
            delete card;
        else
            delete pages.takeFirst();
    }
    if (!pages.isEmpty()) QTimer::singleShot(0, this, [this, pages] { delete_later_in_slices(pages); });
}

QList<QFrame*> CardList::built_cards() const {
    QList<QFrame*> cards;
    for (const Page& page : pages_)
        for (int i = 0; i < page.widget->layout()->count(); ++i)
            if (auto* card = qobject_cast<QFrame*>(page.widget->layout()->itemAt(i)->widget())) cards << card;
    return cards;
}

QList<QWidget*> CardList::focus_chain() const {
    QList<QWidget*> chain;
    for (QFrame* card : built_cards()) {
        chain << card;
        for (QWidget* part : card->findChildren<QWidget*>())
            if (part->focusPolicy() & Qt::TabFocus) chain << part;
    }
    return chain;
}

QPushButton* CardList::card_button(const QString& local_path, const QString& name) const {
    for (QFrame* card : built_cards())
        if (card->property("localPath").toString() == local_path) return card->findChild<QPushButton*>(name);
    return nullptr;
}

void CardList::disable_card_button(const QString& local_path, const QString& name) {
    QPushButton* button = card_button(local_path, name);
    if (!button) return;
    if (button->hasFocus()) button->parentWidget()->setFocus(Qt::OtherFocusReason);
    button->setEnabled(false);
}

void CardList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    for (Page& page : pages_)
        fit_width(page);
    follow_view();
}

bool CardList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && !forwarding_wheel_) return scroll_by_wheel(watched, event);
    return QScrollArea::eventFilter(watched, event);
}

// The list scrolls once per event, wherever in the window the wheel turns; over another scrolled part
// (the activity panel) that part scrolls as well. The event is consumed at its first receiver, so it is
// never seen again on its way up to the parents.
bool CardList::scroll_by_wheel(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window()) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    const int steps = wheel_steps(wheel_remainder_, wheel->angleDelta().y());
    QScrollBar* bar = verticalScrollBar();
    if (steps != 0) bar->setValue(bar->value() + steps * bar->singleStep());

    for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        auto* other = qobject_cast<QAbstractScrollArea*>(w);
        if (!other) continue;
        forwarding_wheel_ = true;
        QWheelEvent copy(wheel->position(), wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                         wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted());
        QApplication::sendEvent(other->verticalScrollBar(), &copy);
        forwarding_wheel_ = false;
        break;
    }
    return true;
}

} // namespace vh
