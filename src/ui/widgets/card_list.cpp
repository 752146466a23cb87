#include "card_list.h"

#include "wheel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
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

} // namespace

CardList::CardList(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("canvas"));
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(false); // cards are as wide as the widest card's content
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

void CardList::show_cards(qsizetype count, MakeCard make_card) {
    clear();
    make_card_ = std::move(make_card);
    count_ = count;
    place_from(0, generation_);
}

void CardList::show_single(QFrame* card) {
    clear();
    add_card(card, 0);
    finish_last_page();
}

// Builds cards for at most a slice of time, then lets the event loop run before the next slice. A newer
// list stops the slices of an older one.
void CardList::place_from(qsizetype next, int generation) {
    if (generation != generation_) return;
    QElapsedTimer slice;
    slice.start();
    while (next < count_ && slice.elapsed() < SLICE_MS) {
        add_card(make_card_(next), next);
        ++next;
    }
    if (next < count_) {
        QTimer::singleShot(0, this, [this, next, generation] { place_from(next, generation); });
        return;
    }
    finish_last_page();
    emit placed();
}

// A page shows once it is full (or the last card is placed): its cards are polished and laid out once,
// together. Pages are as wide as the widest card, so that every card keeps one width.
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
        pages_.append(Page{page, index, 0, true, {}});
    }
    Page& page = pages_.last();
    page.widget->layout()->addWidget(card);
    ++page.count;
    // Styled and measured now, within the slice that built it, rather than all at once when its page shows.
    card->ensurePolished();
    card->layout()->activate();
}

void CardList::finish_last_page() {
    if (pages_.isEmpty() || pages_.last().size.isValid()) return;
    Page& page = pages_.last();
    page.widget->layout()->activate();
    page.size = page.widget->sizeHint();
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
        if (!page.size.isValid()) continue; // still being filled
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
    for (qsizetype i = page.first; i < page.first + page.count; ++i) {
        QFrame* card = make_card_(i);
        page.widget->layout()->addWidget(card);
        card->show(); // at once: a card still hidden would count for nothing in its page's height
    }
    page.widget->setMinimumSize(0, 0);
    page.widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    page.built = true;
}

void CardList::release(Page& page) {
    page.size = page.widget->size();
    page.widget->setFixedSize(page.size);
    qDeleteAll(page.widget->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly));
    page.built = false;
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
    make_card_ = nullptr;
    count_ = 0;
    // Out of the list and hidden at once, so that no button of an old card can be pressed.
    QList<QPointer<QWidget>> old;
    for (const Page& page : pages_) {
        page.widget->hide();
        old << page.widget;
    }
    while (QLayoutItem* item = scroll_frame->layout()->takeAt(0))
        delete item;
    pages_.clear();
    delete_later_in_slices(old);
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
        cards << page.widget->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
    return cards;
}

void CardList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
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
