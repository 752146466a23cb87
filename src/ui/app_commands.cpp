#include "app.h"

#include "check_controller.h"
#include "command_runner.h"
#include "core/log.h"
#include "core/redact.h"
#include "core/shown_text.h"
#include "widgets/card_list.h"

#include <QFrame>
#include <QPushButton>
#include <QTimer>

namespace vh {

namespace {

// A new clone is checked a moment after its box.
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

// The action button of the card of that working copy, while that card is built.
QPushButton* App::_card_button(const QString& local_path, const QString& button) const {
    for (QFrame* card : canvas_->built_cards())
        if (card->property("localPath").toString() == local_path)
            return card->findChild<QPushButton*>(button);
    return nullptr;
}

// Its card's button is off while the command runs; the focus it had goes to the card, not to whatever
// button comes next in the window.
void App::_disable_card_button(const QString& local_path, const QString& which) {
    QPushButton* button = _card_button(local_path, which);
    if (!button) return;
    if (button->hasFocus()) button->parentWidget()->setFocus(Qt::OtherFocusReason);
    button->setEnabled(false);
}

void App::_do_update(const RepoResult& res) {
    if (_already_running(res)) return;
    log.info(repo_prefix(res.name) + QStringLiteral("MAJ unitaire demandee"));
    _log_gui(repo_prefix(res.name) + QStringLiteral("Mise a jour en cours..."), PanelTag::info);
    _disable_card_button(res.local_path);
    commands_->update(res, checks_->limits());
}

void App::_do_clone(const RepoResult& res) {
    if (_already_running(res)) return;
    const QString url = mask_password(res.url);
    log.info(repo_prefix(res.name) + QStringLiteral("Clonage demande - %1").arg(url));
    _log_gui(repo_prefix(res.name) + QStringLiteral("Clonage en cours depuis %1...").arg(url),
             PanelTag::info);
    _disable_card_button(res.local_path);
    commands_->clone(res, checks_->limits());
}

void App::_trust(const RepoResult& res) {
    if (_already_running(res)) return;
    const QString text =
        escape_invisible(res.error.value_or(QString())) +
        QStringLiteral("\n\nLui faire confiance, c'est laisser sa configuration (.git/config, ses hooks) "
                       "lancer des programmes sous votre compte, pour Varnholt comme pour git lui-meme. Ne "
                       "le faites que si vous faites confiance a ce compte.\n\nDossier : %1\nCommande : git "
                       "config --global --add safe.directory %1\n\nFaire confiance a ce depot ?")
            .arg(escape_invisible(res.safe_directory));
    if (!desktop_.question(QStringLiteral("Faire confiance a ce depot"), text)) return;
    _log_gui(repo_prefix(res.name) + QStringLiteral("Confiance demandee, ajout de safe.directory..."),
             PanelTag::info);
    _disable_card_button(res.local_path, QStringLiteral("trustRepo"));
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
    QString text = QStringLiteral("Clonage... ") + clone_phase_name(progress.phase);
    if (progress.waited_s >= 0)
        text = QStringLiteral("Clonage... le serveur prepare les donnees (%1 s)").arg(progress.waited_s);
    else if (progress.percent >= 0 && progress.phase != ClonePhase::Preparing)
        text += QStringLiteral(" %1 %").arg(progress.percent);
    if (QPushButton* button = _card_button(local_path)) button->setText(text);
}

void App::_show_update_result(const RepoResult& res, const UpdateReport& report) {
    QStringList shown;
    for (const QString& message : report.messages)
        shown << brief(message, BOX_LINES, LINE_CHARS);
    const QString text = res.name + QStringLiteral("\n\n") + shown.join(u'\n');
    _end_command(BoxKind::Information,
                 report.outcome.ok() ? QStringLiteral("Mise a jour") : QStringLiteral("Erreur"), text);
}

// A failed clone is remembered on its card ("Dernier clonage echoue : ..."), and its box warns.
void App::_show_clone_result(const RepoResult& res, const Expected<QString>& outcome) {
    if (outcome.ok())
        list_.clone_worked(res.name);
    else
        list_.clone_failed(res, outcome.error().section(u'\n', 0, 0));
    _end_command(outcome.ok() ? BoxKind::Information : BoxKind::Warning, QStringLiteral("Clonage"),
                 outcome.ok() ? outcome.value() : outcome.error(), CHECK_AFTER_CLONE_MS);
}

// Every command ends the same way: its box, the signal, then a fresh check. Boxes come one after the
// other (one that comes while another is open waits for it), and the check follows the last command of a
// burst ("Tout mettre a jour"), once.
void App::_end_command(BoxKind box, const QString& title, const QString& text, int check_delay_ms) {
    // Names and servers' words as the panel and the cards show them: U+202E cannot reorder a box.
    const bool last = boxes_.show({box, title, escape_invisible(text)}, [this](const WaitingBox& next) {
        (next.kind == BoxKind::Warning ? desktop_.warning : desktop_.information)(next.title, next.text);
        emit command_finished();
    });
    if (!last || commands_->any_running()) return; // the last one asks
    QTimer::singleShot(check_delay_ms, this, [this] { _start_check(); });
}

void App::_update_all() {
    QList<RepoResult> selected;
    for (const RepoResult& res : list_.results())
        if (res.state() == RepoState::UpdateAvailable) selected << res;
    log.info(QStringLiteral("MAJ globale demandee - %1 depot(s) a mettre a jour").arg(selected.size()));
    _log_gui(QStringLiteral("MAJ globale : %1 depot(s) a mettre a jour").arg(selected.size()),
             PanelTag::warning);
    for (const RepoResult& res : selected)
        _do_update(res);
}

} // namespace vh
