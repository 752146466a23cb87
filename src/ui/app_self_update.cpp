/*
 * Offers the program's own update at startup, ahead of the repositories' check. Each step hands
 * work to the updater and returns; its checked and applied signals, connected in
 * _connect_controllers, bring the next one. With no update, or one refused, control goes to
 * _start_check.
 */
#include "app.h"

#include "controllers/self_updater.h"
#include "core/log.h"
#include "core/paths.h"
#include "selfupdate/relaunch.h"

#include "widgets/window_header.h"

namespace vh {

void App::_check_self_update_then_repos() {
    if (const std::optional<QString> missed = relaunch_that_did_not_happen(get_exe_dir())) {
        log.warning(QStringLiteral("Auto-update: ") + *missed);
        _log_gui(*missed, PanelTag::warning);
    }
    header_->set_status(QStringLiteral("Verification auto-update..."));
    self_updater_->check(self_update_target_);
}

void App::_handle_self_update(const SelfUpdateCheck& check) {
    if (check.needs_update &&
        desktop_.question(QStringLiteral("Mise a jour du programme"), self_update_question(check.info))) {
        header_->set_status(QStringLiteral("Mise a jour du programme..."));
        self_updater_->apply(self_update_target_);
        // No repository check starts while the update is applied: _self_update_done takes over
        // from here.
        return;
    }
    _start_check();
}

void App::_self_update_done(const Expected<QString>& outcome) {
    if (!outcome.ok()) {
        _end_command({BoxKind::Warning, QStringLiteral("Auto-update"), outcome.error()}, std::nullopt);
        return;
    }
    desktop_.information(QStringLiteral("Auto-update"), outcome.value());
    log.info(QStringLiteral("Auto-update appliquee, relance..."));
    // A failed relaunch only adds a warning: the window still closes, and closeEvent saves its
    // place.
    if (const Outcome relaunch = relaunch_program(self_update_target_); !relaunch.ok())
        desktop_.warning(QStringLiteral("Auto-update"), relaunch_failed_text(relaunch.error()));
    emit command_finished();
    close();
}

} // namespace vh
