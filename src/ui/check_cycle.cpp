#include "app.h"

#include "card_list.h"
#include "core/log.h"
#include "repos/check_all.h"
#include "watch.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vh {

namespace {

struct Summary {
    int up = 0;
    qsizetype total = 0;
    bool needs_attention = false; // something to update or to clone
    qsizetype waiting = 0;        // updates available
};

Summary summarise(const QList<CardResult>& results) {
    Summary summary;
    summary.total = results.size();
    for (const CardResult& result : results) {
        const RepoState state = result.res.state();
        if (state == RepoState::UpToDate) ++summary.up;
        if (state == RepoState::ToClone || state == RepoState::UpdateAvailable)
            summary.needs_attention = true;
        if (state == RepoState::UpdateAvailable) ++summary.waiting;
    }
    return summary;
}

} // namespace

// Checks are numbered: the buttons and the status line belong to the newest one started, and a list
// older than the one on screen is never shown over it.
void App::_start_check(const QStringList& moved) {
    const int number = ++checks_started_;
    // Disabled, the button passes its focus on; it takes it back when the check is shown.
    refresh_had_focus_ = refresh_had_focus_ || btn_refresh->hasFocus();
    btn_refresh->setEnabled(false);
    btn_update_all->setEnabled(false);
    status_label->setText(QStringLiteral("Verification en cours..."));
    _log_gui(QStringLiteral("Verification des depots..."), PanelTag::info);
    watch_->pause(); // until this check's list is on screen
    // The start-up reading serves the first check: the file is read, and its warnings written, once.
    const ParsedRepos config = first_reading_ ? *first_reading_ : load_config();
    first_reading_.reset();
    repos_config = config.entries;
    watch_minutes_ = config.watch_minutes;
    simultaneous_checks_ = config.simultaneous_checks;
    // Without git every repository would say so: one line says it instead.
    const bool without_git = !repos_config.isEmpty() && !git_found();
    if (repos_config.isEmpty() || without_git) {
        check_shown_ = number;
        repo_results.clear();
        canvas->clear();
        _follow_with_watch();
        check_progress->hide();
        if (without_git) {
            log.error(GIT_MISSING_TEXT);
            status_label->setText(GIT_MISSING_TEXT);
            _log_gui(GIT_MISSING_TEXT, PanelTag::error);
        } else {
            status_label->setText(QStringLiteral("Aucun depot configure"));
            _show_no_repos();
        }
        _order_tab_chain();
        btn_refresh->setEnabled(true);
        _give_back_refresh_focus();
        emit check_displayed();
        return;
    }
    // After the watch's news only the repositories that moved are examined: the watch has just found the
    // others' branches where the list on screen saw them. A list that config.ini no longer matches is
    // checked whole.
    const bool same_list = std::equal(repos_config.begin(), repos_config.end(), repo_results.begin(),
                                      repo_results.end(), [](const RepoEntry& entry, const CardResult& card) {
                                          return entry.name == card.res.name && entry.url == card.res.url &&
                                                 entry.path == card.res.relative_path;
                                      });
    _run_check(number, config.simultaneous_checks, !moved.isEmpty() && same_list ? moved : QStringList());
}

// On a worker thread, the repository layer's check of the configured repositories (only those named in
// `only`, when given, the others keeping their result); the list comes back through a post.
void App::_run_check(int number, int simultaneous, const QStringList& only) {
    QList<RepoEntry> examined = repos_config;
    if (!only.isEmpty())
        examined.removeIf([&](const RepoEntry& entry) { return !only.contains(entry.name); });
    check_progress->setRange(0, int(examined.size()));
    check_progress->setValue(0);
    check_progress->show();
    QList<CardResult> kept;
    if (!only.isEmpty())
        for (const CardResult& card : repo_results)
            kept.append({card.res, {}});
    start_worker([examined, kept, ui = ui_, number, simultaneous] {
        const QList<RepoResult> checked = check_repos(examined, simultaneous, [&](int count) {
            ui->post([number, count](App& app) {
                if (number == app.checks_started_) app.check_progress->setValue(count);
            });
        });
        // Made here, not on the UI thread: a whole check's list, or the kept one with the new results.
        QList<CardResult> results = kept;
        qsizetype at = 0;
        for (const RepoResult& res : checked) {
            if (kept.isEmpty()) {
                results.append({res, {}});
                continue;
            }
            // Both lists follow config.ini's order: the next match is never behind the last one.
            while (at < results.size() && results[at].res.name != res.name)
                ++at;
            if (at < results.size()) results[at].res = res;
        }
        ui->post([results = std::move(results), number](App& app) { app._receive_check(number, results); });
    });
}

// A check's list, unless a newer one is already on screen.
void App::_receive_check(int number, const QList<CardResult>& results) {
    if (number < check_shown_) {
        log.debug(QStringLiteral("Verification %1 ignoree : la verification %2, plus recente, est affichee")
                      .arg(number)
                      .arg(check_shown_));
        return;
    }
    check_shown_ = number;
    _display_results(results);
}

// Every list shown writes its summary record; the cards follow in slices.
void App::_display_results(const QList<CardResult>& results) {
    repo_results = results;
    const Summary summary = summarise(repo_results);
    log.info(QStringLiteral("Resultat: %1/%2 depots a jour").arg(summary.up).arg(summary.total));
    canvas->show_cards(repo_results.size(), [this](qsizetype i) { return _create_card(repo_results[i]); });
}

// Once the last card is placed, the newest check gives its summary, its status line and its buttons.
void App::_show_check_end() {
    _order_tab_chain();
    if (check_shown_ != checks_started_) return; // a newer check still runs: its summary will come

    const Summary summary = summarise(repo_results);
    const QString counts = QStringLiteral("%1/%2 depots a jour").arg(summary.up).arg(summary.total);
    _log_gui(QStringLiteral("Verification terminee : ") + counts,
             summary.up == summary.total ? PanelTag::success : PanelTag::warning);
    status_label->setText(counts);
    _show_waiting_count(summary.waiting);
    _follow_with_watch();
    check_progress->hide();
    btn_refresh->setEnabled(true);
    btn_update_all->setEnabled(summary.needs_attention);
    _give_back_refresh_focus();
    emit check_displayed();
}

void App::_give_back_refresh_focus() {
    if (refresh_had_focus_) btn_refresh->setFocus();
    refresh_had_focus_ = false;
}

void App::_show_no_repos() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    card->setAccessibleName(QStringLiteral("Aucun depot configure"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto centred = [&](QLabel* line, const QMargins& margins) {
        line->setAlignment(Qt::AlignHCenter);
        auto* r = new QHBoxLayout;
        r->setContentsMargins(margins);
        r->addWidget(line, 1);
        column->addLayout(r);
    };
    auto* title = new QLabel(QStringLiteral("Aucun depot configure"), card);
    title->setProperty("role", "name");
    centred(title, {12, 12, 12, 5});
    auto* hint = new QLabel(QStringLiteral("Edite config.ini pour ajouter des depots :"), card);
    hint->setProperty("role", "hint");
    centred(hint, {12, 0, 12, 0});
    auto* example = new QLabel(
        QStringLiteral("[repo:MonRepo]\nurl = %1\npath = ../MonRepo").arg(QLatin1String(EXAMPLE_URL)), card);
    example->setTextFormat(Qt::PlainText);
    example->setProperty("role", "example");
    example->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* r = new QHBoxLayout;
    r->setContentsMargins(12, 8, 12, 8);
    r->addWidget(example, 1);
    column->addLayout(r);
    column->addSpacing(10);
    canvas->show_single(card);
}

} // namespace vh
