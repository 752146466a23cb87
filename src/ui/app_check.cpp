#include "app.h"

#include "controllers/check_controller.h"
#include "controllers/command_runner.h"
#include "controllers/watch_controller.h"
#include "core/git.h"
#include "core/log.h"
#include "core/shown_text.h"
#include "tray_notifier.h"
#include "widgets/button_row.h"
#include "widgets/card.h"
#include "widgets/card_list.h"
#include "widgets/filter_bar.h"
#include "widgets/window_header.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>

namespace vh {

namespace {

// How often cards found by a running check are shown.
constexpr int ARRIVALS_SHOWN_EVERY_MS = 50;

} // namespace

// The check itself is the controller's; the window shows that it runs. Asked while one runs (a
// command's end, the watch's news), one more check follows it, however many asks came.
void App::_start_check(const QStringList& moved) {
    if (!checks_->newest_shown()) {
        checks_->ask_again();
        return;
    }
    buttons_->check_started();
    header_->set_status(QStringLiteral("Verification en cours..."));
    _log_gui(QStringLiteral("Verification des depots..."), PanelTag::info);
    watch_->pause(); // until this check's list is on screen
    list_.begin_check();
    checks_->start(list_.results(), moved);
}

// No repository: the card that says how to add one.
void App::_show_nothing_to_check() {
    _draw(list_.clear());
    _follow_with_watch();
    tray_->tell_news_read(list_.results());
    header_->hide_progress();
    header_->set_status(checks_->config_has_problems()
                            ? QStringLiteral("Aucun depot lu : config.ini contient des erreurs")
                            : QStringLiteral("Aucun depot configure"));
    canvas_->show_single(build_no_repos_card());
    _order_tab_chain();
    if (checks_->take_again()) {
        _start_check();
        return;
    }
    buttons_->check_ended();
    emit check_displayed();
}

// Each result in its place as it comes: the cards of the previous check stay until then. Results that
// come within a moment of each other are shown together: a check of local repositories finds a hundred
// a second, and placing them one by one would take the processor from git.
void App::_show_arrivals(qsizetype first, const QList<RepoResult>& results) {
    if (list_.arrive(first, results))
        QTimer::singleShot(ARRIVALS_SHOWN_EVERY_MS, this, [this] { _draw(list_.show_arrived()); });
}

// Every list shown writes its summary record; the cards follow in slices, unless they came already.
void App::_display_results(const QList<RepoResult>& results) {
    const CardsChange change = list_.finish(results);
    const Summary summary = list_.summary();
    log.info(QStringLiteral("Resultat: %1/%2 depots a jour").arg(summary.up).arg(summary.total));
    _draw(change);
    if (!canvas_->placing()) _show_check_end();
}

// The cards follow what the list on screen says.
void App::_draw(const CardsChange& change) {
    filter_bar_->set_counts(list_.counts(), list_.card_count());
    canvas_->apply(
        change, [this](qsizetype i) { return _create_card(i); }, build_no_match_card);
}

// Once the last card is placed, the newest check gives its summary, its status line and its buttons.
void App::_show_check_end() {
    if (!list_.take_end()) return;
    _order_tab_chain();
    if (!checks_->newest_shown()) return; // a newer check still runs: its summary will come
    if (checks_->take_again()) {          // asked meanwhile: that one's summary will come
        _start_check();
        return;
    }

    const Summary summary = list_.summary();
    const QString counts = QStringLiteral("%1/%2 depots a jour").arg(summary.up).arg(summary.total);
    _log_gui(QStringLiteral("Verification terminee : ") + counts,
             summary.up == summary.total ? PanelTag::success : PanelTag::warning);
    header_->set_status(counts);
    // Without git, what each card says is said once where it is seen first.
    if (checks_->git_missing()) {
        header_->set_status(GIT_MISSING_TEXT);
        _log_gui(GIT_MISSING_TEXT, PanelTag::error);
    }
    _show_waiting_count(summary.waiting);
    _follow_with_watch();
    tray_->tell_news_read(list_.results());
    header_->hide_progress();
    buttons_->set_updatable(summary.updatable, summary.diverged);
    buttons_->check_ended();
    emit check_displayed();
}

void App::_tell_server_down(const QString& server, int unasked) {
    const QString line = QStringLiteral("%1 ne repond pas : %2 depots non verifies")
                             .arg(escape_invisible(server))
                             .arg(unasked);
    log.warning(line);
    _log_gui(line, PanelTag::warning);
}

// The index-th card the list on screen shows; its buttons act on the result it shows.
QFrame* App::_create_card(qsizetype index) {
    const RepoResult& res = list_.card(index);
    const RepoCard card = build_repo_card(res, list_.failed_clone(res.name));
    card.frame->setProperty("localPath", res.local_path); // its command's button is found by it
    if (card.action) {
        card.action->setEnabled(!commands_->running(res.local_path));
        connect(card.action, &QPushButton::clicked, this, [this, res] {
            if (res.state() == RepoState::ToClone)
                _do_clone(res);
            else
                _do_update(res);
        });
    }
    if (card.open_folder)
        connect(card.open_folder, &QPushButton::clicked, this,
                [this, path = res.local_path] { _open_in_desktop(path); });
    if (card.trust) {
        card.trust->setEnabled(!commands_->running(res.local_path));
        connect(card.trust, &QPushButton::clicked, this, [this, res] { _trust(res); });
    }
    if (card.copy)
        connect(card.copy, &QPushButton::clicked, this, [this, res] {
            QGuiApplication::clipboard()->setText(copied_text(res));
            _log_gui(copied_line(res), PanelTag::info);
        });
    return card.frame;
}

} // namespace vh
