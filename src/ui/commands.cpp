/*
 * Carries out the update or clone asked for on a card and reports it to the window. The App
 * methods log the request, turn the card's button off, note the working copy's path in
 * commands_running_ and hand a copy of the result to a worker. The worker reaches the window only
 * through the UiPostPtr, for panel lines, button text and the final callback. That callback takes
 * the path out of commands_running_ first, then goes through _end_command, which leads back to a
 * new check.
 */
#include "app.h"

#include "brief.h"
#include "change_style.h"
#include "core/log.h"
#include "core/redact.h"
#include "repos/actions.h"
#include "repos/explain.h"
#include "repos/update.h"

#include <QDir>
#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace vh {

namespace {

constexpr qsizetype PANEL_FILES_SHOWN = 20;
// A new clone is checked a moment after its box.
constexpr int CHECK_AFTER_CLONE_MS = 100;

// A screenful of lines at most, sent in one go: a pull of thousands of files never floods the panel.
void log_file_lines(const UiPostPtr& ui, const QList<FileChange>& changes,
                    const std::function<QString(const FileChange&)>& text) {
    QList<PanelLine> lines;
    for (const FileChange& change : changes.mid(0, PANEL_FILES_SHOWN))
        lines << PanelLine{text(change), change_style(change.kind).panel_tag};
    // With 23 changes, 20 lines are followed by "... et 3 autres fichiers"; with exactly 20,
    // nothing is added.
    if (changes.size() > PANEL_FILES_SHOWN)
        lines << PanelLine{
            QStringLiteral("  ... et %1 autres fichiers").arg(changes.size() - PANEL_FILES_SHOWN),
            PanelTag::dim};
    ui->log_gui_lines(std::move(lines));
}

// The update of one repository, reported in the panel step by step: each step's start and outcome,
// then the files it brought or put back, with where each edit went.
UpdateOutcome run_update(const RepoResult& res, const UiPostPtr& ui) {
    const QString prefix = repo_prefix(res.name);
    // The three callbacks hold this function's locals by reference, so they must not be called
    // once run_update has returned.
    UpdateProgress progress;
    progress.started = [&](UpdateStep step, qsizetype count) {
        // The count is filled in before the prefix is joined on, so a "%1" inside a repository's
        // name is left as it is.
        ui->log_gui(prefix + (step == UpdateStep::Pull ? QStringLiteral("Telechargement de %1 commit(s)...")
                                                       : QStringLiteral("Restauration de %1 fichier(s)..."))
                                 .arg(count));
    };
    progress.finished = [&](UpdateStep step, bool ok, const QString& message) {
        ui->log_gui(prefix + brief(message, BOX_LINES, LINE_CHARS), ok ? PanelTag::success : PanelTag::error);
        // These files come from res, filled before the update began, so they are listed as brought
        // only once the pull has succeeded.
        if (ok && step == UpdateStep::Pull)
            log_file_lines(ui, res.files, [](const FileChange& change) {
                // The status is right-aligned over 9 characters to line the file names up: one of
                // 8 characters gets a single space in front, a longer one is not cut.
                return QStringLiteral("  [%1] %2").arg(change.status, 9).arg(change.file);
            });
    };
    progress.restored = [&](const QList<FileChange>& restored, const KeptEdits& kept) {
        // Points into kept.kept instead of copying the edits, which is enough because the lines
        // are built before this callback returns.
        QHash<QString, const KeptEdit*> copies;
        for (const KeptEdit& edit : kept.kept)
            copies.insert(edit.file, &edit);
        const QString folder = QDir::toNativeSeparators(kept.backup_folder);
        log_file_lines(ui, restored, [&](const FileChange& change) {
            // A file without a kept copy gives a null pointer here, and its line then ends after
            // the name.
            const KeptEdit* copy = copies.value(change.file);
            const QString where = !copy            ? QString()
                                  : copy->in_trash ? QStringLiteral(" (copie dans la corbeille)")
                                                   : QStringLiteral(" (copie dans %1)").arg(folder);
            // Both values go in with a single arg call, so a file name that contains "%2" is not
            // taken for a placeholder.
            return QStringLiteral("  [Restaure] %1%2").arg(change.file, where);
        });
    };
    const UpdateOutcome outcome = update_repo(res, progress);

    const QString status = outcome.success ? QStringLiteral("SUCCES") : QStringLiteral("ECHEC");
    ui->log_gui(prefix + QStringLiteral("Termine - %1").arg(status),
                outcome.success ? PanelTag::success : PanelTag::error);
    return outcome;
}

// The clone, its progress on the card's button while it runs (a large repository never looks frozen);
// the text of its closing box.
QString run_clone(const RepoResult& res, const QPointer<QPushButton>& button, const UiPostPtr& ui) {
    const QString prefix = repo_prefix(res.name);
    // The button is touched only inside the posted callback, and the QPointer is tested there
    // because the card may have been deleted since the percentage was sent.
    const auto show_percent = [&](int percent) {
        ui->post([button, percent](App&) {
            if (button) button->setText(QStringLiteral("Clonage... %1 %").arg(percent));
        });
    };
    const Outcome clone = do_clone({res.name, res.url, res.relative_path}, GIT_TIMEOUT_MS, show_percent);
    QString message;
    if (clone.ok) {
        message = QStringLiteral("Depot '%1' clone avec succes !").arg(res.name);
        log.info(prefix + message);
        ui->log_gui(prefix + message, PanelTag::success);
    } else {
        message = with_explanation(
            QStringLiteral("Erreur de clonage : %1").arg(brief(clone.message, BOX_LINES, LINE_CHARS)));
        log.error(prefix + message);
        ui->log_gui(prefix + message, PanelTag::error);
    }
    return message;
}

} // namespace

void App::_do_update(const CardResult& card) {
    const RepoResult& res = card.res;
    log.info(repo_prefix(res.name) + QStringLiteral("MAJ unitaire demandee"));
    _log_gui(repo_prefix(res.name) + QStringLiteral("Mise a jour en cours..."), PanelTag::info);
    if (card._btn) card._btn->setEnabled(false);
    commands_running_.insert(res.local_path); // a card built again meanwhile has its button off too
    // res is captured by copy: the caller's card, such as one in _update_all's local list, can be
    // gone before the worker ends.
    start_worker([res, ui = ui_] {
        const UpdateOutcome outcome = run_update(res, ui);
        ui->post([res, outcome](App& app) {
            // Released before the result is shown, since the standard box blocks until it is
            // closed and the path would otherwise count as busy all that time.
            app.commands_running_.remove(res.local_path);
            app._show_update_result(res, outcome.messages, outcome.success);
        });
    });
}

void App::_do_clone(const CardResult& card) {
    const RepoResult& res = card.res;
    // Only the masked address goes to the log and the panel; the clone itself uses res.url.
    const QString url = mask_password(res.url);
    log.info(repo_prefix(res.name) + QStringLiteral("Clonage demande - %1").arg(url));
    _log_gui(repo_prefix(res.name) + QStringLiteral("Clonage en cours depuis %1...").arg(url),
             PanelTag::info);
    if (card._btn) card._btn->setEnabled(false);
    commands_running_.insert(res.local_path);
    start_worker([res, button = card._btn, ui = ui_] {
        const QString message = run_clone(res, button, ui);
        ui->post([res, message](App& app) {
            app.commands_running_.remove(res.local_path);
            app._end_command(BoxKind::Information, QStringLiteral("Clonage"), message, CHECK_AFTER_CLONE_MS);
        });
    });
}

void App::_show_update_result(const RepoResult& res, const QStringList& messages, bool success) {
    QStringList shown;
    for (const QString& message : messages)
        shown << brief(message, BOX_LINES, LINE_CHARS);
    // Two messages for "demo" give "demo", an empty line, then one message under the other, each
    // already shortened by brief.
    const QString text = res.name + QStringLiteral("\n\n") + shown.join(u'\n');
    _end_command(BoxKind::Information, success ? QStringLiteral("Mise a jour") : QStringLiteral("Erreur"),
                 text);
}

// Every command ends the same way: its box, the signal, then a fresh check.
void App::_end_command(BoxKind box, const QString& title, const QString& text, int check_delay_ms) {
    (box == BoxKind::Warning ? desktop.warning : desktop.information)(title, text);
    emit command_finished();
    // The delay starts after the box call returns, and the timer is dropped if the window is
    // destroyed first. When several commands end during one check, _start_check merges their
    // requests into a single further check.
    QTimer::singleShot(check_delay_ms, this, [this] { _start_check(); });
}

void App::_update_all() {
    // Repositories still to clone are left out. With none selected, the two messages say 0 and
    // nothing starts; otherwise each one gets its own worker call, closing box and check request.
    QList<CardResult> selected;
    for (const CardResult& card : repo_results)
        if (card.res.state() == RepoState::UpdateAvailable) selected << card;
    log.info(QStringLiteral("MAJ globale demandee - %1 depot(s) a mettre a jour").arg(selected.size()));
    _log_gui(QStringLiteral("MAJ globale : %1 depot(s) a mettre a jour").arg(selected.size()),
             PanelTag::warning);
    for (const CardResult& card : selected)
        _do_update(card);
}

} // namespace vh
