#include "app.h"

#include "controllers/check_controller.h"
#include "controllers/command_runner.h"
#include "controllers/watch_controller.h"
#include "core/log.h"
#include "core/version.h"
#include "tray_notifier.h"
#include "widgets/button_row.h"

#include <QPushButton>

namespace vh {

// After every check the watch follows its repositories anew, with the interval config.ini gave.
void App::_follow_with_watch() {
    const Settings& settings = checks_->settings();
    watch_->follow(watch_targets(list_.results()), settings.watch_minutes * watch_minute_ms_,
                   settings.simultaneous_checks);
}

// Something new on the servers: a check shows it, and the desktop's tray says what came where there is
// one.
void App::_tell_news(const QStringList& names) {
    const QString found = QStringLiteral("Surveillance : %1 depot(s) avec du nouveau : %2")
                              .arg(names.size())
                              .arg(names.join(QStringLiteral(", ")));
    log.info(found);
    _log_gui(found, PanelTag::warning);
    tray_->news_to_tell(names); // once a check has read what came
    // A check or a command under way ends with a check of its own.
    if (buttons_->refresh()->isEnabled() && !commands_->any_running()) _start_check(names);
}

// The task bar says how many updates wait: "(n) Varnholt v...", the plain title when none does.
void App::_show_waiting_count(qsizetype waiting) {
    const QString title = QStringLiteral("Varnholt v%1").arg(QLatin1String(VERSION));
    setWindowTitle(waiting > 0 ? QStringLiteral("(%1) ").arg(waiting) + title : title);
    tray_->show_waiting(waiting);
}

} // namespace vh
