/*
 * Builds the main window, connects its parts and sees to its start and its end. The constructor
 * reads the configuration, builds the widgets, then hooks up the log, the watch and the instance
 * channel, and leaves the first check to a timer that needs the event loop. Buttons, F5 and
 * signals from the cards lead to the App methods that do the work, and messages reach the panel
 * through _log_gui from whichever thread they come. run_main_window owns the window's life and
 * decides how the process ends when workers are still running.
 */
#include "app.h"

#include "card_list.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/version.h"
#include "instance_channel.h"
#include "log_panel.h"
#include "password_channel.h"
#include "watch.h"
#include "window_parts.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cstdlib>

namespace vh {

QWidget* row_widget(QWidget* parent, QBoxLayout* layout, const QMargins& margins, const char* name) {
    auto* widget = new QWidget(parent);
    if (name) widget->setObjectName(QLatin1String(name));
    layout->setContentsMargins(margins);
    // Setting the layout makes the new widget the parent of whatever the layout holds. Callers can
    // therefore create labels and buttons under another parent first, and the row takes them over.
    widget->setLayout(layout);
    return widget;
}

QPushButton* window_button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    b->setAutoDefault(true); // Enter presses the button that has the focus, as Space does
    return b;
}

// The caller owns the box through the pointer, although it also has a parent; deleting it early
// takes it off the parent's list, so it is not deleted twice.
std::unique_ptr<QMessageBox> make_box(QWidget* parent, BoxKind kind, const QString& title,
                                      const QString& text) {
    const QMessageBox::Icon icon = kind == BoxKind::Question      ? QMessageBox::Question
                                   : kind == BoxKind::Information ? QMessageBox::Information
                                                                  : QMessageBox::Warning;
    auto box = std::make_unique<QMessageBox>(icon, title, text, QMessageBox::NoButton, parent);
    // Without this Qt guesses the format, and a text that looks like HTML would be shown as
    // markup.
    box->setTextFormat(Qt::PlainText);
    const auto add = [&](const QString& label, QMessageBox::ButtonRole role) {
        QPushButton* b = box->addButton(label, role);
        b->setAccessibleName(label);
        return b;
    };
    if (kind == BoxKind::Question) {
        QPushButton* yes = add(QStringLiteral("Oui"), QMessageBox::YesRole);
        box->setDefaultButton(yes);
        // Escape, or closing the box by its title bar, counts as "Non", while Enter takes the
        // default "Oui".
        box->setEscapeButton(add(QStringLiteral("Non"), QMessageBox::NoRole));
    } else {
        box->setEscapeButton(add(QStringLiteral("OK"), QMessageBox::AcceptRole));
    }
    return box;
}

// The functions keep the bare parent pointer, so they must not be called once that widget is gone.
// App holds them as a member and passes itself, which is fine during construction because the
// pointer is only stored.
Desktop standard_desktop(QWidget* parent) {
    Desktop d;
    d.question = [parent](const QString& title, const QString& text) {
        const auto box = make_box(parent, BoxKind::Question, title, text);
        box->exec();
        // With buttons added by label, the value exec returns does not say which one was pressed,
        // so the role of the clicked button decides.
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
    // One picture per size lets Qt choose the nearest one instead of scaling a single image for
    // both the title bar and the task bar.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icon/varnholt-%1.png").arg(size), QSize(size, size));
    return icon;
}

void App::set_desktop(Desktop d) {
    desktop = std::move(d);
}

void App::set_self_update_target(const SelfUpdateTarget& target) {
    self_update_target = target;
}

App::App()
    : desktop(standard_desktop(this)), ui_(std::make_shared<UiPost>(this)),
      passwords_(new PasswordChannel(this)) {
    const QString title = QStringLiteral("Varnholt v%1").arg(QLatin1String(VERSION));
    // The title must be set before _build_ui, since the header label copies windowTitle().
    setWindowTitle(title);
    setWindowIcon(program_icon());
    resize(820, 600);
    setMinimumSize(700, 450);

    log.info(QStringLiteral("=== Demarrage Varnholt v%1 ===").arg(QLatin1String(VERSION)));
    // A first start writes the example file, which the first check then reads like any other.
    const bool first_start = !QFileInfo::exists(get_config_path());
    // Whether the file exists is asked before this call, which would create it. On a first start
    // the reading is dropped, so the first check reads the file itself.
    first_reading_ = load_config();
    if (first_start) first_reading_.reset();
    _build_ui();
    // A log failure from before the panel existed can be shown only now: _log_gui writes into
    // log_panel, which _build_ui creates.
    if (!log.failure.isEmpty()) _log_gui(log.failure, PanelTag::error);
    {
        std::lock_guard lock(log.mutex);
        // The callback holds its own share of ui_ rather than the window, and goes through ui_
        // because a write can fail on a worker's thread. The mutex keeps other threads from using
        // the callback while it is being replaced.
        log.on_write_failure = [ui = ui_](const QString& reason) {
            ui->log_gui(QStringLiteral("Journal : ecriture impossible (%1)").arg(reason), PanelTag::error);
        };
    }

    watch_ = new Watch(this, [] { return running_workers() > 0; });
    connect(watch_, &Watch::moved, this, [this](const QStringList& names) { _tell_news(names); });
    // The channel has the window as its parent and goes with it. A second start from this folder
    // ends up here as a knock.
    connect(new InstanceChannel(this, get_exe_dir()), &InstanceChannel::knocked, this, [this] {
        log.info(QStringLiteral("Nouveau demarrage depuis ce dossier : fenetre ramenee au premier plan"));
        _bring_forward();
    });
    // The timer can fire only once run_main_window has shown the window and entered the event
    // loop. With the window as its context, it is dropped if the window goes first.
    QTimer::singleShot(100, this, [this] { _check_self_update_then_repos(); });
}

App::~App() {
    {
        // The log outlives the window, so its callback is removed first, under the same mutex that
        // guarded its setting. Other holders of ui_ may keep it longer than the window lives,
        // which is why it is detached as well.
        std::lock_guard lock(log.mutex);
        log.on_write_failure = nullptr;
    }
    ui_->detach();
}

void App::_build_ui() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // _build_header and _build_buttons fetch their parent with centralWidget(), so this has to
    // come before both.
    setCentralWidget(central);

    _build_header(column);
    auto* split = new QSplitter(Qt::Vertical, central);
    // Neither the cards nor the panel can be dragged down to nothing.
    split->setChildrenCollapsible(false);
    canvas = new CardList(split);
    // Both signals come from the card list after it has worked on its cards: the end of a check is
    // shown once they are placed, and the tab chain is laid again once their buttons exist.
    connect(canvas, &CardList::placed, this, [this] { _show_check_end(); });
    connect(canvas, &CardList::cards_built, this, [this] { _order_tab_chain(); });
    log_panel = new LogPanel(split);
    log_text = log_panel->text();
    split->addWidget(canvas);
    split->addWidget(log_panel);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setSizes({300, 100}); // stretch factors alone keep the size hints: start at 3 to 1
    auto* split_row = new QVBoxLayout;
    split_row->addWidget(split);
    // The stretch of 1 gives all spare height to the cards and the panel; the header and button
    // rows keep their own.
    column->addWidget(row_widget(central, split_row, {15, 10, 15, 10}), 1);
    _build_buttons(column);

    // This needs the panel and the four buttons, so it comes after _build_buttons.
    _order_tab_chain();
    btn_refresh->setFocus(); // the first thing one presses, rather than the panel's "Effacer"
    connect(btn_refresh, &QPushButton::clicked, this, [this] { _start_check(); });
    connect(btn_update_all, &QPushButton::clicked, this, [this] { _update_all(); });
    connect(btn_open_log, &QPushButton::clicked, this, [this] { _open_log(); });
    connect(btn_open_config, &QPushButton::clicked, this, [this] { _open_config(); });
    auto* refresh_key = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refresh_key, &QShortcut::activated, this, [this] {
        // The shortcut works even while the button is disabled, so it has to ask for itself;
        // otherwise F5 could start a check when the button could not.
        if (btn_refresh->isEnabled()) _start_check();
    });
}

void App::_log_gui(const QString& message, PanelTag tag) {
    // Widgets may be touched only from the window's own thread. Other threads hand the message to
    // ui_ instead.
    if (QThread::currentThread() == thread())
        _append_log_lines({{message, tag}});
    else
        ui_->log_gui(message, tag);
}

void App::_append_log_lines(const QList<PanelLine>& lines) {
    log_panel->append_lines(lines);
}

void App::_bring_forward() {
    // Only a minimised window is restored: showNormal would also take a maximised one back to its
    // smaller size.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    emit brought_forward();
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
    // The date is read once, while the window is built, and stays the time of the start.
    auto* start_date =
        new QLabel(QDateTime::currentDateTime().toString(QStringLiteral("  dd/MM/yyyy HH:mm:ss")), central);
    start_date->setObjectName(QStringLiteral("startDate"));
    date_row->addWidget(start_date);
    date_row->addStretch(1);
    column->addWidget(row_widget(central, date_row, {15, 0, 15, 0}));

    check_progress = new QProgressBar(central);
    check_progress->setObjectName(QStringLiteral("checkProgress"));
    // Qt puts the current value for %v and the maximum for %m: 12 of 40 reads "12 / 40 depots
    // examines".
    check_progress->setFormat(QStringLiteral("%v / %m depots examines"));
    check_progress->setAccessibleName(QStringLiteral("Progression de la verification"));
    check_progress->setFixedHeight(14);
    check_progress->hide();
    auto* progress_row = new QHBoxLayout;
    progress_row->addWidget(check_progress);
    column->addWidget(row_widget(central, progress_row, {15, 4, 15, 0}));
}

// The button row under the panel.
void App::_build_buttons(QVBoxLayout* column) {
    QWidget* central = centralWidget();
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    btn_refresh = window_button(QStringLiteral("Rafraichir"), central);
    btn_refresh->setObjectName(QStringLiteral("refresh"));
    btn_update_all = window_button(QStringLiteral("Tout mettre a jour"), central);
    btn_update_all->setObjectName(QStringLiteral("updateAll"));
    // Nothing has been checked yet, so there is nothing to update at the start.
    btn_update_all->setEnabled(false);
    btn_open_log = window_button(QStringLiteral("Ouvrir les logs"), central);
    btn_open_log->setObjectName(QStringLiteral("openLog"));
    btn_open_config = window_button(QStringLiteral("Ouvrir config.ini"), central);
    btn_open_config->setObjectName(QStringLiteral("openConfig"));
    buttons->addWidget(btn_refresh);
    buttons->addSpacing(10);
    buttons->addWidget(btn_update_all);
    // The stretch pushes the two "Ouvrir" buttons to the right edge and keeps the other two on the
    // left.
    buttons->addStretch(1);
    buttons->addWidget(btn_open_log);
    buttons->addSpacing(10);
    buttons->addWidget(btn_open_config);
    column->addWidget(row_widget(central, buttons, {15, 0, 15, 15}));
}

int run_main_window(QApplication& app) {
    int code = 0;
    {
        // The inner block destroys the window before the workers are counted, so its destructor
        // has already removed the log callback and detached ui_ on either way out.
        App window;
        window.show();
        code = app.exec();
    }
    if (running_workers() > 0) {
        write_unfinished_records(); // what a check cut short had found so far
        // Leaves at once without running the destructors of static objects, which the remaining
        // threads may still be using. A plain return would destroy them under those threads. The
        // exit code is the same either way.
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
    chain << log_panel->clear_button() << btn_refresh << btn_update_all << btn_open_log << btn_open_config;
    // Qt takes the order in pairs, each starting where the last one ended: for a, b, c it is told
    // a then b, then b then c.
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
}

void App::_open_config() {
    const QString path = get_config_path();
    // Called only for its effect on the file; the list it reads is not used here, so the cards
    // stay as they are.
    if (!QFileInfo::exists(path)) load_repos(); // writes the example file again
    if (!desktop.open_url(QUrl::fromLocalFile(path)))
        _log_gui(QStringLiteral("Impossible d'ouvrir %1").arg(QDir::toNativeSeparators(path)),
                 PanelTag::error);
}

void App::_open_log() {
    const QString folder = get_log_dir();
    // Opens the folder rather than a single log file. If the desktop refuses, the panel shows the
    // path with the platform's own separators.
    if (!desktop.open_url(QUrl::fromLocalFile(folder)))
        _log_gui(QStringLiteral("Impossible d'ouvrir %1").arg(QDir::toNativeSeparators(folder)),
                 PanelTag::error);
}

} // namespace vh
