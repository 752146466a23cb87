/*
 * Runs the self-update dialogue between background workers and the window, and then the normal
 * repository check. A first worker looks for a new version and posts its answer to the window; a
 * refusal or no update goes on to the check, while consent starts a second worker that installs
 * it. Success ends in a relaunch and the closing of this window. The workers capture the target
 * and the posting handle, not the window, which may be gone when they finish.
 */
#include "app.h"

#include "core/log.h"

#include <QLabel>

namespace vh {

void App::_check_self_update_then_repos() {
    status_label->setText(QStringLiteral("Verification auto-update..."));
    start_worker([target = self_update_target, ui = ui_] {
        const SelfUpdateCheck check = check_self_update(target);
        ui->post([check](App& app) { app._handle_self_update(check.needs_update, check.info); });
    });
}

void App::_handle_self_update(bool needs_update, const QString& info) {
    if (needs_update &&
        desktop.question(
            QStringLiteral("Mise a jour du programme"),
            QStringLiteral(
                "Une mise a jour du programme est disponible !\n\n%1\n\nMettre a jour maintenant ?")
                .arg(info))) {
        status_label->setText(QStringLiteral("Mise a jour du programme..."));
        start_worker([target = self_update_target, ui = ui_] {
            const Outcome outcome = do_self_update(target);
            ui->post([outcome](App& app) { app._self_update_done(outcome.ok, outcome.message); });
        });
        // Without this return the repository check would start while the program is being
        // replaced.
        return;
    }
    _start_check();
}

void App::_self_update_done(bool ok, const QString& msg) {
    if (!ok) {
        _end_command(BoxKind::Warning, QStringLiteral("Auto-update"), msg);
        return;
    }
    desktop.information(QStringLiteral("Auto-update"), msg);
    log.info(QStringLiteral("Auto-update appliquee, relance..."));
    const Outcome relaunch = relaunch_program(self_update_target);
    // A failed relaunch adds a warning but does not keep the window open, since the new version is
    // already installed.
    if (!relaunch.ok)
        desktop.warning(
            QStringLiteral("Auto-update"),
            QStringLiteral("La mise a jour est installee, mais le programme n'a pas pu redemarrer.\n"
                           "Relancez-le a la main.\n\n%1")
                .arg(relaunch.message));
    emit command_finished();
    close();
}

} // namespace vh
