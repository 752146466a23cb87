#include "app.h"

#include "core/log.h"
#include "core/paths.h"
#include "core/version.h"
#include "instance_channel.h"
#include "password_channel.h"
#include "wheel.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <cstdlib>

namespace vh {

namespace {

constexpr int CARD_SCROLL_UNIT_PX = 40;

QWidget* row_widget(QWidget* parent, QBoxLayout* layout, const QMargins& margins,
                    const char* name = nullptr) {
    auto* widget = new QWidget(parent);
    if (name) widget->setObjectName(QLatin1String(name));
    layout->setContentsMargins(margins);
    widget->setLayout(layout);
    return widget;
}

QPushButton* button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    b->setAutoDefault(true); // Enter presses the button that has the focus, as Space does
    return b;
}

} // namespace

std::unique_ptr<QMessageBox> make_box(QWidget* parent, BoxKind kind, const QString& title,
                                      const QString& text) {
    const QMessageBox::Icon icon = kind == BoxKind::Question      ? QMessageBox::Question
                                   : kind == BoxKind::Information ? QMessageBox::Information
                                                                  : QMessageBox::Warning;
    auto box = std::make_unique<QMessageBox>(icon, title, text, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    const auto add = [&](const QString& label, QMessageBox::ButtonRole role) {
        QPushButton* b = box->addButton(label, role);
        b->setAccessibleName(label);
        return b;
    };
    if (kind == BoxKind::Question) {
        QPushButton* yes = add(QStringLiteral("Oui"), QMessageBox::YesRole);
        box->setDefaultButton(yes);
        box->setEscapeButton(add(QStringLiteral("Non"), QMessageBox::NoRole));
    } else {
        box->setEscapeButton(add(QStringLiteral("OK"), QMessageBox::AcceptRole));
    }
    return box;
}

Desktop standard_desktop(QWidget* parent) {
    Desktop d;
    d.question = [parent](const QString& title, const QString& text) {
        const auto box = make_box(parent, BoxKind::Question, title, text);
        box->exec();
        return box->buttonRole(box->clickedButton()) == QMessageBox::YesRole;
    };
    d.information = [parent](const QString& title, const QString& text) {
        make_box(parent, BoxKind::Information, title, text)->exec();
    };
    d.warning = [parent](const QString& title, const QString& text) {
        make_box(parent, BoxKind::Warning, title, text)->exec();
    };
    d.open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return d;
}

QIcon program_icon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icon/varnholt-%1.png").arg(size), QSize(size, size));
    return icon;
}

App::App()
    : desktop(standard_desktop(this)), ui_(std::make_shared<UiPost>(this)),
      passwords_(new PasswordChannel(this)) {
    const QString title = QStringLiteral("Varnholt v%1").arg(QLatin1String(VERSION));
    setWindowTitle(title);
    setWindowIcon(program_icon());
    resize(820, 600);
    setMinimumSize(700, 450);

    log.info(QStringLiteral("=== Demarrage Varnholt v%1 ===").arg(QLatin1String(VERSION)));
    // A first start writes the example file, which the first check then reads like any other.
    const bool first_start = !QFileInfo::exists(get_config_path());
    first_reading_ = load_config();
    if (first_start) first_reading_.reset();
    _build_ui();
    if (!log.failure.isEmpty()) _log_gui(log.failure, PanelTag::error);
    {
        std::lock_guard lock(log.mutex);
        log.on_write_failure = [ui = ui_](const QString& reason) {
            ui->log_gui(QStringLiteral("Journal : ecriture impossible (%1)").arg(reason), PanelTag::error);
        };
    }

    connect(new InstanceChannel(this, get_exe_dir()), &InstanceChannel::knocked, this, [this] {
        log.info(QStringLiteral("Nouveau demarrage depuis ce dossier : fenetre ramenee au premier plan"));
        if (isMinimized()) showNormal();
        raise();
        activateWindow();
        emit brought_forward();
    });
    qApp->installEventFilter(this);
    QTimer::singleShot(100, this, [this] { _check_self_update_then_repos(); });
}

App::~App() {
    {
        std::lock_guard lock(log.mutex);
        log.on_write_failure = nullptr;
    }
    qApp->removeEventFilter(this);
    ui_->detach();
}

void App::_build_ui() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    _build_header(column);
    split = new QSplitter(Qt::Vertical, central);
    split->setChildrenCollapsible(false);
    split->addWidget(_build_card_list(split));
    split->addWidget(_build_log_panel(split));
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setSizes({300, 100}); // stretch factors alone keep the size hints: start at 3 to 1
    auto* split_row = new QVBoxLayout;
    split_row->addWidget(split);
    column->addWidget(row_widget(central, split_row, {15, 10, 15, 10}), 1);
    _build_buttons(column);

    _order_tab_chain();
    btn_refresh->setFocus(); // the first thing one presses, rather than the panel's "Effacer"
    connect(btn_refresh, &QPushButton::clicked, this, [this] { _start_check(); });
    connect(btn_update_all, &QPushButton::clicked, this, [this] { _update_all(); });
    connect(btn_open_log, &QPushButton::clicked, this, [this] { _open_log(); });
    connect(btn_open_config, &QPushButton::clicked, this, [this] { _open_config(); });
    auto* refresh_key = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refresh_key, &QShortcut::activated, this, [this] {
        if (btn_refresh->isEnabled()) _start_check();
    });
}

// The title and the status line, the start date, and the check's progress bar.
void App::_build_header(QVBoxLayout* column) {
    QWidget* central = centralWidget();
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(windowTitle(), central);
    title->setObjectName(QStringLiteral("title"));
    status_label = new QLabel(QStringLiteral("Verification en cours..."), central);
    status_label->setObjectName(QStringLiteral("status"));
    status_label->setTextFormat(Qt::PlainText);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(status_label);
    column->addWidget(row_widget(central, header, {15, 15, 15, 5}));

    auto* date_row = new QHBoxLayout;
    start_date =
        new QLabel(QDateTime::currentDateTime().toString(QStringLiteral("  dd/MM/yyyy HH:mm:ss")), central);
    start_date->setObjectName(QStringLiteral("startDate"));
    date_row->addWidget(start_date);
    date_row->addStretch(1);
    column->addWidget(row_widget(central, date_row, {15, 0, 15, 0}));

    check_progress = new QProgressBar(central);
    check_progress->setObjectName(QStringLiteral("checkProgress"));
    check_progress->setFormat(QStringLiteral("%v / %m depots examines"));
    check_progress->setAccessibleName(QStringLiteral("Progression de la verification"));
    check_progress->setFixedHeight(14);
    check_progress->hide();
    auto* progress_row = new QHBoxLayout;
    progress_row->addWidget(check_progress);
    column->addWidget(row_widget(central, progress_row, {15, 4, 15, 0}));
}

// The scrolled list the cards go in.
QWidget* App::_build_card_list(QWidget* parent) {
    canvas = new QScrollArea(parent);
    canvas->setObjectName(QStringLiteral("canvas"));
    canvas->setFocusPolicy(Qt::NoFocus);
    canvas->setWidgetResizable(false); // cards are as wide as the widest card's content
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    canvas->verticalScrollBar()->setSingleStep(CARD_SCROLL_UNIT_PX);
    canvas->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu); // the toolkit's is English
    scroll_frame = new QWidget;
    scroll_frame->setObjectName(QStringLiteral("scrollFrame"));
    auto* cards = new QVBoxLayout(scroll_frame);
    cards->setContentsMargins(0, 5, 0, 5); // 5 px above and below every card
    cards->setSpacing(10);
    cards->setSizeConstraint(QLayout::SetFixedSize); // the frame follows its content's size
    canvas->setWidget(scroll_frame);

    return canvas;
}

// The activity panel: its title, "Effacer" and the text.
QWidget* App::_build_log_panel(QWidget* parent) {
    auto* pane = new QFrame(parent);
    pane->setObjectName(QStringLiteral("logPane"));
    auto* pane_column = new QVBoxLayout(pane);
    pane_column->setContentsMargins(0, 0, 0, 0);
    pane_column->setSpacing(0);
    auto* log_header = new QHBoxLayout;
    auto* log_title = new QLabel(QStringLiteral("Journal des operations"), pane);
    log_title->setObjectName(QStringLiteral("logTitle"));
    auto* clear = button(QStringLiteral("Effacer"), pane);
    clear->setObjectName(QStringLiteral("clearLog"));
    clear->setFlat(true);
    clear->setCursor(Qt::PointingHandCursor);
    connect(clear, &QPushButton::clicked, this, [this] { _clear_log_panel(); });
    log_header->addWidget(log_title);
    log_header->addStretch(1);
    log_header->addWidget(clear);
    pane_column->addWidget(row_widget(pane, log_header, {8, 6, 8, 2}, "logHeader"));
    log_text = new QPlainTextEdit(pane);
    log_text->setObjectName(QStringLiteral("logText"));
    log_text->setAccessibleName(QStringLiteral("Journal des operations"));
    log_text->setReadOnly(true);
    log_text->setUndoRedoEnabled(false);
    log_text->setFocusPolicy(Qt::NoFocus);
    // The toolkit's own menu is English: this one says the same in French.
    log_text->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(log_text, &QPlainTextEdit::customContextMenuRequested, this,
            [this](const QPoint& at) { _show_log_menu(at); });
    log_text->setFrameShape(QFrame::NoFrame);
    log_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_text->setWordWrapMode(QTextOption::WordWrap);
    log_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_text->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    log_text->setMinimumHeight(40); // small enough for the 3 to 1 split of a small window
    auto* text_row = new QHBoxLayout;
    text_row->addWidget(log_text);
    pane_column->addWidget(row_widget(pane, text_row, {8, 0, 8, 8}), 1);

    return pane;
}

// The button row under the panel.
void App::_build_buttons(QVBoxLayout* column) {
    QWidget* central = centralWidget();
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    btn_refresh = button(QStringLiteral("Rafraichir"), central);
    btn_update_all = button(QStringLiteral("Tout mettre a jour"), central);
    btn_update_all->setEnabled(false);
    btn_open_log = button(QStringLiteral("Ouvrir les logs"), central);
    btn_open_config = button(QStringLiteral("Ouvrir config.ini"), central);
    buttons->addWidget(btn_refresh);
    buttons->addSpacing(10);
    buttons->addWidget(btn_update_all);
    buttons->addStretch(1);
    buttons->addWidget(btn_open_log);
    buttons->addSpacing(10);
    buttons->addWidget(btn_open_config);
    column->addWidget(row_widget(central, buttons, {15, 0, 15, 15}));
}

int run_main_window(QApplication& app) {
    int code = 0;
    {
        App window;
        window.show();
        code = app.exec();
    }
    if (running_workers() > 0) {
        write_unfinished_records(); // what a check cut short had found so far
        std::_Exit(code);
    }
    return code;
}

// Tab goes top to bottom, left to right: the cards' buttons, the panel's "Effacer", then the button
// row. Cards come and go with every check, so the chain is laid again each time.
void App::_order_tab_chain() {
    QList<QWidget*> chain;
    for (const CardResult& result : repo_results)
        if (result._btn) chain << result._btn;
    chain << findChild<QPushButton*>(QStringLiteral("clearLog")) << btn_refresh << btn_update_all
          << btn_open_log << btn_open_config;
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
}

void App::_open_config() {
    const QString path = get_config_path();
    if (!QFileInfo::exists(path)) load_repos(); // writes the example file again
    if (!desktop.open_url(QUrl::fromLocalFile(path)))
        _log_gui(QStringLiteral("Impossible d'ouvrir %1").arg(QDir::toNativeSeparators(path)),
                 PanelTag::error);
}

void App::_open_log() {
    const QString folder = get_log_dir();
    if (!desktop.open_url(QUrl::fromLocalFile(folder)))
        _log_gui(QStringLiteral("Impossible d'ouvrir %1").arg(QDir::toNativeSeparators(folder)),
                 PanelTag::error);
}

bool App::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && !forwarding_wheel_) return _scroll_cards_by_wheel(watched, event);
    return QMainWindow::eventFilter(watched, event);
}

// One handler for every widget of the window: the card list scrolls once per event. Over the log
// panel the panel scrolls as well. The event is consumed at its first receiver, so it is never seen
// again on its way up to the parents.
bool App::_scroll_cards_by_wheel(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    const int steps = wheel_steps(wheel_remainder_, wheel->angleDelta().y());
    QScrollBar* cards = canvas->verticalScrollBar();
    if (steps != 0) cards->setValue(cards->value() + steps * cards->singleStep());

    if (widget == log_text || log_text->isAncestorOf(widget)) {
        forwarding_wheel_ = true;
        QWheelEvent copy(wheel->position(), wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                         wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted());
        QApplication::sendEvent(log_text->verticalScrollBar(), &copy);
        forwarding_wheel_ = false;
    }
    return true;
}

} // namespace vh
