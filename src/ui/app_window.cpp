#include "app.h"

#include "channels/instance_channel.h"
#include "controllers/check_controller.h"
#include "controllers/command_runner.h"
#include "controllers/self_updater.h"
#include "controllers/watch_controller.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/version.h"
#include "core/workers.h"
#include "password_questions.h"
#include "repos/config.h"
#include "tray_notifier.h"
#include "widgets/button_row.h"
#include "widgets/card_list.h"
#include "widgets/cards_and_panel.h"
#include "widgets/filter_bar.h"
#include "widgets/log_panel.h"
#include "widgets/window_header.h"
#include "widgets/window_parts.h"
#include "window_place.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>

namespace vh {

QIcon program_icon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icon/varnholt-%1.png").arg(size), QSize(size, size));
    return icon;
}

void App::set_desktop(Desktop d) {
    desktop_ = std::move(d);
}

void App::set_self_update_target(const SelfUpdateTarget& target) {
    self_update_target_ = target;
}

App::App() : desktop_(standard_desktop(this)) {
    const QString title = QStringLiteral("Varnholt v%1").arg(QLatin1String(VERSION));
    setWindowTitle(title);
    setWindowIcon(program_icon());
    place_at_start(*this);

    log.info(QStringLiteral("=== Demarrage Varnholt v%1 ===").arg(QLatin1String(VERSION)));
    checks_ = new CheckController(this);
    commands_ = new CommandRunner(this);
    self_updater_ = new SelfUpdater(this);
    passwords_ = new PasswordQuestions(this);
    watch_ = new WatchController(
        this, [this] { return checks_->running(); },
        [this](const QString& local_path) { return commands_->running(local_path); });
    tray_ = new TrayNotifier(this, windowIcon());
    _build_ui();
    // A log that could not even be opened (a disk full at start) is told as one that fills later.
    log_panel_->tell_log_failures();
    _connect_controllers();
    connect(new InstanceChannel(this, get_exe_dir()), &InstanceChannel::knocked, this, [this] {
        log.info(QStringLiteral("Nouveau demarrage depuis ce dossier : fenetre ramenee au premier plan"));
        _bring_forward();
    });
    QTimer::singleShot(100, this, [this] { _check_self_update_then_repos(); });
}

PasswordChannel& App::password_channel() {
    return passwords_->channel();
}

App::~App() = default;

// What the controllers report, shown by the window.
void App::_connect_controllers() {
    connect(checks_, &CheckController::progress, header_, &WindowHeader::show_progress);
    connect(checks_, &CheckController::places, this,
            [this](const QList<RepoResult>& places) { _draw(list_.await_places(places)); });
    connect(checks_, &CheckController::arrived, this, &App::_show_arrivals);
    connect(checks_, &CheckController::checked, this, &App::_display_results);
    connect(checks_, &CheckController::server_down, this, &App::_tell_server_down);
    connect(watch_, &WatchController::server_down, this, &App::_tell_server_down);
    connect(watch_, &WatchController::passwords_needed, this, [this](int count) {
        _log_gui(QStringLiteral("Surveillance : %1 depots demandent un mot de passe").arg(count),
                 PanelTag::warning);
    });
    connect(checks_, &CheckController::nothing_to_check, this, &App::_show_nothing_to_check);
    connect(checks_, &CheckController::config_problems, header_, &WindowHeader::show_config_problems);
    connect(checks_, &CheckController::config_is_example, header_, &WindowHeader::show_example_notice);
    connect(header_, &WindowHeader::open_config_asked, this, &App::_open_config);
    connect(commands_, &CommandRunner::panel_lines, this, &App::_append_log_lines);
    connect(commands_, &CommandRunner::clone_progress, this, &App::_show_clone_progress);
    connect(commands_, &CommandRunner::update_finished, this, &App::_show_update_result);
    connect(commands_, &CommandRunner::clone_finished, this, &App::_show_clone_result);
    connect(commands_, &CommandRunner::trust_finished, this, &App::_show_trust_result);
    connect(self_updater_, &SelfUpdater::checked, this, &App::_handle_self_update);
    connect(self_updater_, &SelfUpdater::applied, this, &App::_self_update_done);
    connect(watch_, &WatchController::moved, this, &App::_tell_news);
    connect(tray_, &TrayNotifier::activated, this, &App::_bring_forward);
    tray_->drive(buttons_->refresh(), buttons_->update_all(), this);
    connect(passwords_, &PasswordQuestions::shown, this, &App::identification_shown);
}

void App::_build_ui() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    header_ = new WindowHeader(windowTitle(), central);
    column->addWidget(header_);
    filter_bar_ = new FilterBar(central);
    column->addWidget(filter_bar_);
    connect(filter_bar_, &FilterBar::changed, this,
            [this] { _draw(list_.set_filter(filter_bar_->filter())); });
    auto* find_key = new QShortcut(QKeySequence::Find, this);
    connect(find_key, &QShortcut::activated, this, [this] {
        filter_bar_->search()->setFocus(Qt::ShortcutFocusReason);
        filter_bar_->search()->selectAll();
    });
    split_ = new CardsAndPanel(central);
    canvas_ = split_->cards();
    log_panel_ = split_->panel();
    // A list placed: the end of a check when one is pending, else (a filter's list) its tab chain. While
    // a check runs, the chain waits for its end: Tab within the list goes by the list's own order.
    connect(canvas_, &CardList::placed, this, [this] {
        if (list_.end_due())
            _show_check_end();
        else if (buttons_->refresh()->isEnabled())
            _order_tab_chain();
    });
    connect(canvas_, &CardList::cards_built, this, [this] { _order_tab_chain(); });
    auto* split_row = new QVBoxLayout;
    split_row->addWidget(split_);
    column->addWidget(row_widget(central, split_row, {15, 10, 15, 10}), 1);
    buttons_ = new ButtonRow(central);
    column->addWidget(buttons_);

    _order_tab_chain();
    buttons_->refresh()->setFocus(); // the first thing one presses, rather than the panel's "Effacer"
    connect(buttons_->refresh(), &QPushButton::clicked, this, [this] { _start_check(); });
    connect(buttons_->update_all(), &QPushButton::clicked, this, [this] { _update_all(); });
    connect(buttons_->open_log(), &QPushButton::clicked, this, [this] { _open_log(); });
    connect(buttons_->open_config(), &QPushButton::clicked, this, [this] { _open_config(); });
    auto* refresh_key = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refresh_key, &QShortcut::activated, this, [this] {
        if (buttons_->refresh()->isEnabled()) _start_check();
    });
}

// Once laid out, the window within the screen, and the split where the user left it or fitted to the
// panel's lines.
void App::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (split_->laid_out()) return;
    QTimer::singleShot(0, this, [this] {
        fit_into_screen(*this); // the frame (title bar, borders) is known now
        const std::optional<WindowPlace> place = remembered_window_place();
        split_->lay_out(place ? place->split : QByteArray());
    });
}

void App::closeEvent(QCloseEvent* event) {
    remember_window_place({saveGeometry(), split_->remembered()});
    QMainWindow::closeEvent(event);
}

void App::_log_gui(const QString& message, PanelTag tag) {
    if (QThread::currentThread() == thread())
        _append_log_lines({{message, tag}});
    else
        mailbox_->post([this, message, tag] { _append_log_lines({{message, tag}}); });
}

void App::_append_log_lines(const QList<PanelLine>& lines) {
    log_panel_->append_lines(lines);
}

void App::_bring_forward() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    emit brought_forward();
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

// Tab goes top to bottom, left to right: the search and the counts, the cards and their buttons (the
// list itself goes on through cards not built yet), the panel's text and "Effacer", then the button
// row. Cards come and go with every check, so the chain is laid again each time.
void App::_order_tab_chain() {
    const QList<QWidget*> chain = filter_bar_->focus_chain() + canvas_->focus_chain() +
                                  QList<QWidget*>{log_panel_->text(), log_panel_->clear_button()} +
                                  buttons_->focus_chain();
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
}

void App::_open_config() {
    const QString path = get_config_path();
    if (!QFileInfo::exists(path)) load_repos(); // writes the example file again
    _open_in_desktop(path);
}

void App::_open_log() {
    _open_in_desktop(get_log_dir());
}

// A file with its application, a folder in the file browser, as the desktop does it.
void App::_open_in_desktop(const QString& path) {
    if (!desktop_.open_url(QUrl::fromLocalFile(path)))
        _log_gui(QStringLiteral("Impossible d'ouvrir %1").arg(QDir::toNativeSeparators(path)),
                 PanelTag::error);
}

} // namespace vh
