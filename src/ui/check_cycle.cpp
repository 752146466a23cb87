#include "app.h"

#include "check_controller.h"
#include "command_runner.h"
#include "core/git.h"
#include "core/log.h"
#include "watch_controller.h"
#include "widgets/card.h"
#include "widgets/card_list.h"
#include "widgets/filter_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace vh {

namespace {

// How often cards found by a running check are shown.
constexpr int ARRIVALS_SHOWN_EVERY_MS = 50;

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

// The check itself is the controller's; the window shows that it runs. Asked while one runs (a
// command's end, the watch's news), one more check follows it, however many asks came.
void App::_start_check(const QStringList& moved) {
    if (!checks_->newest_shown()) {
        check_again_ = true;
        return;
    }
    // Disabled, the button passes its focus on; it takes it back when the check is shown.
    refresh_had_focus_ = refresh_had_focus_ || btn_refresh_->hasFocus();
    btn_refresh_->setEnabled(false);
    btn_update_all_->setEnabled(false);
    status_label_->setText(QStringLiteral("Verification en cours..."));
    _log_gui(QStringLiteral("Verification des depots..."), PanelTag::info);
    watch_->pause(); // until this check's list is on screen
    arrived_ = 0;
    checks_->start(repo_results_, moved);
}

void App::_show_progress(int examined, int total) {
    check_progress_->setRange(0, total);
    check_progress_->setValue(examined);
    check_progress_->show();
}

// No repository, or no git: an empty list, and one line that says why.
void App::_show_nothing_to_check(bool git_missing) {
    repo_results_.clear();
    visible_.clear();
    end_pending_ = false;
    arrivals_from_ = -1;
    filter_bar_->set_counts({});
    canvas_->clear();
    _follow_with_watch();
    check_progress_->hide();
    if (git_missing) {
        log.error(GIT_MISSING_TEXT);
        status_label_->setText(GIT_MISSING_TEXT);
        _log_gui(GIT_MISSING_TEXT, PanelTag::error);
    } else {
        status_label_->setText(config_has_problems_
                                   ? QStringLiteral("Aucun depot lu : config.ini contient des erreurs")
                                   : QStringLiteral("Aucun depot configure"));
        _show_no_repos();
    }
    _order_tab_chain();
    if (std::exchange(check_again_, false)) {
        _start_check();
        return;
    }
    btn_refresh_->setEnabled(true);
    _give_back_refresh_focus();
    emit check_displayed();
}

// A failed clone is forgotten once config.ini changes that section, or drops it (known once the whole
// list is in), or the working copy is there after all (cloned by hand).
void App::_forget_failed_clones(const QList<CardResult>& results, bool whole_list) {
    if (failed_clones_.isEmpty()) return;
    QHash<QString, FailedClone> still = whole_list ? QHash<QString, FailedClone>() : failed_clones_;
    for (const CardResult& card : results) {
        const auto failed = failed_clones_.constFind(card.res.name);
        if (failed == failed_clones_.constEnd()) continue;
        if (failed->url == card.res.url && failed->path == card.res.relative_path &&
            (card.res.state() == RepoState::ToClone || card.res.state() == RepoState::Error))
            still.insert(card.res.name, *failed);
        else
            still.remove(card.res.name);
    }
    failed_clones_ = still;
}

// Each result in its place as it comes: the cards of the previous check stay until then.
void App::_show_arrivals(qsizetype first, const QList<CardResult>& results) {
    if (first > repo_results_.size()) return; // never a gap
    _forget_failed_clones(results, false);
    for (qsizetype i = 0; i < results.size(); ++i)
        if (first + i < repo_results_.size())
            repo_results_[first + i] = results[i];
        else
            repo_results_.append(results[i]);
    arrived_ = first + results.size();
    // Results that come within a moment of each other are shown together: a check of local repositories
    // finds a hundred a second, and placing them one by one would take the processor from git.
    if (arrivals_from_ < 0) QTimer::singleShot(ARRIVALS_SHOWN_EVERY_MS, this, [this] { _show_arrived(); });
    arrivals_from_ = arrivals_from_ < 0 ? first : std::min(arrivals_from_, first);
}

void App::_show_arrived() {
    if (arrivals_from_ < 0) return;
    _show_cards(std::exchange(arrivals_from_, -1), arrived_);
}

// Every list shown writes its summary record; the cards follow in slices, unless they came already.
void App::_display_results(const QList<CardResult>& results) {
    _show_arrived();
    const bool came = arrived_ == results.size() && repo_results_.size() >= results.size();
    arrived_ = 0;
    if (came)
        repo_results_.resize(results.size()); // what is left of the previous check's cards goes
    else
        repo_results_ = results;
    _forget_failed_clones(repo_results_, true);
    const Summary summary = summarise(repo_results_);
    log.info(QStringLiteral("Resultat: %1/%2 depots a jour").arg(summary.up).arg(summary.total));
    end_pending_ = true;
    _show_cards(came ? results.size() : 0, results.size());
    if (!canvas_->placing()) _show_check_end();
}

// The cards the filter lets through, in config.ini's order. Those of the repositories from changed_from
// to before changed_to are new; a card above them that stays where it was is kept as it is.
void App::_show_cards(qsizetype changed_from, qsizetype changed_to) {
    const CardFilter& filter = filter_bar_->filter();
    QList<qsizetype> visible;
    StateCounts counts{};
    for (qsizetype i = 0; i < repo_results_.size(); ++i) {
        ++counts[std::size_t(repo_results_[i].res.state())];
        if (filter.matches(repo_results_[i].res)) visible << i;
    }
    filter_bar_->set_counts(counts);
    if (visible.isEmpty() && filter.active() && !repo_results_.isEmpty()) {
        visible_.clear();
        canvas_->show_single(build_no_match_card());
        return;
    }
    const auto first_at = [&](qsizetype repo) {
        return std::lower_bound(visible.begin(), visible.end(), repo) - visible.begin();
    };
    if (visible == visible_ && !visible.isEmpty()) { // the same cards: the new ones are built in place
        canvas_->replace_cards(first_at(changed_from), first_at(changed_to));
        return;
    }
    qsizetype kept = 0;
    while (kept < std::min(visible.size(), visible_.size()) && visible[kept] == visible_[kept] &&
           visible[kept] < changed_from)
        ++kept;
    visible_ = visible;
    canvas_->set_cards(
        visible_.size(), [this](qsizetype i) { return _create_card(repo_results_[visible_[i]]); }, kept);
}

// Once the last card is placed, the newest check gives its summary, its status line and its buttons.
void App::_show_check_end() {
    if (!std::exchange(end_pending_, false)) return;
    _order_tab_chain();
    if (!checks_->newest_shown()) return;     // a newer check still runs: its summary will come
    if (std::exchange(check_again_, false)) { // asked meanwhile: that one's summary will come
        _start_check();
        return;
    }

    const Summary summary = summarise(repo_results_);
    const QString counts = QStringLiteral("%1/%2 depots a jour").arg(summary.up).arg(summary.total);
    _log_gui(QStringLiteral("Verification terminee : ") + counts,
             summary.up == summary.total ? PanelTag::success : PanelTag::warning);
    status_label_->setText(counts);
    _show_waiting_count(summary.waiting);
    _follow_with_watch();
    check_progress_->hide();
    btn_refresh_->setEnabled(true);
    btn_update_all_->setEnabled(summary.needs_attention);
    _give_back_refresh_focus();
    emit check_displayed();
}

void App::_give_back_refresh_focus() {
    if (refresh_had_focus_) btn_refresh_->setFocus();
    refresh_had_focus_ = false;
}

// Every problem of config.ini, in French with its line, until the file is fixed: up to five lines.
void App::_show_config_problems(const QStringList& problems) {
    constexpr qsizetype SHOWN = 5;
    config_has_problems_ = !problems.isEmpty();
    QStringList lines = problems.mid(0, SHOWN);
    if (problems.size() > SHOWN) lines << QStringLiteral("... et %1 autres").arg(problems.size() - SHOWN);
    config_problems_->setText(lines.join(u'\n'));
    config_problems_->setVisible(config_has_problems_);
}

void App::_show_no_repos() {
    canvas_->show_single(build_no_repos_card());
}

QFrame* App::_create_card(CardResult& card_result) {
    const RepoResult& res = card_result.res;
    const auto failed = failed_clones_.constFind(res.name);
    const RepoCard card = build_repo_card(
        res, failed != failed_clones_.constEnd() ? std::optional(failed->explanation) : std::nullopt);
    if (card.action) {
        const bool clone = res.state() == RepoState::ToClone;
        card.action->setEnabled(!commands_->running(res.local_path));
        connect(card.action, &QPushButton::clicked, this,
                [this, clicked = CardResult{res, card.action}, clone] {
                    if (clone)
                        _do_clone(clicked);
                    else
                        _do_update(clicked);
                });
    }
    if (card.open_folder)
        connect(card.open_folder, &QPushButton::clicked, this,
                [this, path = res.local_path] { _open_in_desktop(path); });
    if (card.copy_error)
        connect(card.copy_error, &QPushButton::clicked, this,
                [this, name = res.name, error = res.error.value_or(QString())] {
                    QGuiApplication::clipboard()->setText(error);
                    _log_gui(repo_prefix(name) + QStringLiteral("Erreur copiee dans le presse-papiers"),
                             PanelTag::info);
                });
    card_result.button = card.action;
    return card.frame;
}

} // namespace vh
