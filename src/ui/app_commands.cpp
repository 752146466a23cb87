#include "app.h"

#include "controllers/check_controller.h"
#include "controllers/command_runner.h"
#include "core/log.h"
#include "core/redact.h"
#include "core/shown_text.h"
#include "tray_notifier.h"
#include "widgets/card.h"
#include "widgets/card_list.h"

#include <QFrame>
#include <QPushButton>
#include <QTimer>

namespace vh {

namespace {

// A new clone is checked a moment after it ends, its box open or not.
constexpr int CHECK_AFTER_CLONE_MS = 100;

} // namespace

// A working copy has one command at a time: one asked while another runs there is not started (two
// pulls in one working copy would fight over its files). Its card's button stays off while it runs (a
// card built again meanwhile has it off too).
bool App::_already_running(const RepoResult& res) {
    if (!commands_->running(res.local_path)) return false;
    log.info(repo_prefix(res.name) + QStringLiteral("Commande deja en cours : demande ignoree"));
    _log_gui(repo_prefix(res.name) + QStringLiteral("Commande deja en cours sur ce depot : demande ignoree"),
             PanelTag::warning);
    return true;
}

void App::_do_update(const RepoResult& res) {
    if (_already_running(res)) return;
    _start_update(res);
}

void App::_start_update(const RepoResult& res) {
    log.info(repo_prefix(res.name) + QStringLiteral("MAJ unitaire demandee"));
    _log_gui(repo_prefix(res.name) + QStringLiteral("Mise a jour en cours..."), PanelTag::info);
    canvas_->disable_card_button(res.local_path);
    commands_->update(res, checks_->limits());
}

void App::_do_clone(const RepoResult& res) {
    if (_already_running(res)) return;
    const QString url = mask_password(res.url);
    log.info(repo_prefix(res.name) + QStringLiteral("Clonage demande - %1").arg(url));
    _log_gui(repo_prefix(res.name) + QStringLiteral("Clonage en cours depuis %1...").arg(url),
             PanelTag::info);
    canvas_->disable_card_button(res.local_path);
    commands_->clone(res, checks_->limits());
}

void App::_trust(const RepoResult& res) {
    if (_already_running(res)) return;
    if (!desktop_.question(QStringLiteral("Faire confiance a ce depot"), trust_question(res))) return;
    _log_gui(repo_prefix(res.name) + QStringLiteral("Confiance demandee, ajout de safe.directory..."),
             PanelTag::info);
    canvas_->disable_card_button(res.local_path, QStringLiteral("trustRepo"));
    commands_->trust(res);
}

void App::_show_trust_result(const RepoResult& res, const Outcome& outcome) {
    if (!outcome.ok()) {
        _log_gui(repo_prefix(res.name) +
                     QStringLiteral("safe.directory non ajoute : %1").arg(outcome.error()),
                 PanelTag::error);
        desktop_.warning(QStringLiteral("Erreur"),
                         QStringLiteral("La confiance n'a pas pu etre enregistree :\n%1")
                             .arg(brief(outcome.error(), BOX_LINES, LINE_CHARS)));
        return;
    }
    _log_gui(repo_prefix(res.name) +
                 QStringLiteral("Depot de confiance (safe.directory %1)").arg(res.safe_directory),
             PanelTag::success);
    _start_check({res.name});
}

// The clone's phase on its card's button while it runs ("Clonage... reception 45 %"): a large repository
// never looks frozen.
void App::_show_clone_progress(const QString& local_path, const CloneProgress& progress) {
    const QString text = clone_button_text(progress);
    // A screen reader hears the progress too, with the repository it is for.
    if (QPushButton* button = canvas_->card_button(local_path)) {
        button->setText(text);
        button->setAccessibleName(
            QStringLiteral("%1 : %2").arg(text, button->parentWidget()->property("repo").toString()));
    }
}

// An update of "Tout mettre a jour" gives no box of its own: the last to end gives the batch's, and the
// check follows it at once. A single card's update has its box, then its check.
void App::_show_update_result(const RepoResult& res, const UpdateReport& report) {
    if (batch_.holds(res.local_path)) {
        if (const std::optional<WaitingBox> box = batch_.end(res.local_path, end_of(res, report))) {
            const QString line = QStringLiteral("MAJ globale terminee : ") + box->text.section(u'\n', 0, 0);
            log.info(line);
            _log_gui(line, box->kind == BoxKind::Information ? PanelTag::success : PanelTag::warning);
            _end_command(*box, 0);
        }
        return;
    }
    _end_command(update_box(res.name, report), std::nullopt);
}

// A failed clone is remembered on its card ("Dernier clonage echoue : ..."), and its box warns.
void App::_show_clone_result(const RepoResult& res, const Expected<QString>& outcome) {
    if (outcome.ok())
        list_.clone_worked(res.name);
    else
        list_.clone_failed(res, outcome.error().section(u'\n', 0, 0));
    _end_command(clone_box(outcome), CHECK_AFTER_CLONE_MS);
}

// Every command ends the same way: its box, the signal, and a fresh check, either check_in_ms after the
// command whatever the box, or once the box is closed. Boxes come one after the other (one that comes
// while another is open waits for it); a check that waits for boxes follows the last of them, once, and
// only when no other command still runs (its own end will check).
void App::_end_command(WaitingBox box, std::optional<int> check_in_ms) {
    if (check_in_ms && !commands_->any_running())
        QTimer::singleShot(*check_in_ms, this, [this] { _start_check(); });
    // Names and servers' words as the panel and the cards show them: U+202E cannot reorder a box.
    box.text = escape_invisible(box.text);
    const bool last = boxes_.show(std::move(box), [this](const WaitingBox& next) {
        emit command_finished();
        tray_->set_box_open(true);
        (next.kind == BoxKind::Warning ? desktop_.warning : desktop_.information)(next.title, next.text);
        tray_->set_box_open(false);
    });
    if (check_in_ms || !last || commands_->any_running()) return;
    _start_check();
}

// Several updates make a batch, told by one box; a lone one keeps its own. Updates started while a batch
// is under way join it.
void App::_update_all() {
    QList<RepoResult> selected;
    for (const RepoResult& res : list_.results())
        if (res.updatable()) selected << res;
    log.info(QStringLiteral("MAJ globale demandee - %1 depot(s) a mettre a jour").arg(selected.size()));
    _log_gui(QStringLiteral("MAJ globale : %1 depot(s) a mettre a jour").arg(selected.size()),
             PanelTag::warning);
    QList<RepoResult> starting;
    for (const RepoResult& res : selected)
        if (!_already_running(res)) starting << res;
    const bool batch = starting.size() > 1 || (batch_.under_way() && !starting.isEmpty());
    for (const RepoResult& res : starting) {
        if (batch) batch_.join(res.local_path);
        _start_update(res);
    }
}

} // namespace vh
