#include "app.h"

#include "core/log.h"
#include "core/version.h"
#include "watch.h"

#include <QPushButton>
#include <QSystemTrayIcon>

namespace vh {

namespace {

QString tray_tip(qsizetype waiting) {
    return QStringLiteral("Varnholt - %1 depot(s) a mettre a jour").arg(waiting);
}

} // namespace

// After every check the watch follows its repositories anew, with the interval config.ini gave.
void App::_follow_with_watch() {
    QList<RepoResult> found;
    found.reserve(repo_results.size());
    for (const CardResult& card : repo_results)
        found << card.res;
    watch_->follow(watch_targets(found), watch_minutes_ * watch_minute_ms_, simultaneous_checks_);
}

// Something new on the servers: a check shows it, and the desktop's tray says so where there is one.
void App::_tell_news(const QStringList& names) {
    const QString found = QStringLiteral("Surveillance : %1 depot(s) avec du nouveau : %2")
                              .arg(names.size())
                              .arg(names.join(QStringLiteral(", ")));
    log.info(found);
    _log_gui(found, PanelTag::warning);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!tray_) {
            tray_ = new QSystemTrayIcon(windowIcon(), this);
            connect(tray_, &QSystemTrayIcon::activated, this, [this] { _bring_forward(); });
            connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] { _bring_forward(); });
        }
        tray_->setToolTip(tray_tip(names.size()));
        tray_->show();
        tray_->showMessage(QStringLiteral("Nouveaux commits"), names.join(u'\n'), windowIcon());
    }
    // A check or a command under way ends with a check of its own.
    if (btn_refresh->isEnabled() && commands_running_.isEmpty()) _start_check(names);
}

// The task bar says how many updates wait: "(n) Varnholt v...", the plain title when none does.
void App::_show_waiting_count(qsizetype waiting) {
    const QString title = QStringLiteral("Varnholt v%1").arg(QLatin1String(VERSION));
    setWindowTitle(waiting > 0 ? QStringLiteral("(%1) ").arg(waiting) + title : title);
    if (tray_) tray_->setToolTip(tray_tip(waiting));
}

} // namespace vh
