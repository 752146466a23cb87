#include "tray_notifier.h"

#include "core/shown_text.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace vh {

namespace {

QString tray_tip(qsizetype waiting) {
    return QStringLiteral("Varnholt - %1 depot(s) a mettre a jour").arg(waiting);
}

} // namespace

QString news_notice(const QStringList& names) {
    return escape_invisible(names.join(u'\n'));
}

TrayNotifier::TrayNotifier(QObject* parent, const QIcon& icon) : QObject(parent), icon_(icon) {
    menu_ = new QMenu;
    connect(this, &QObject::destroyed, menu_, &QObject::deleteLater); // a menu has no parent object
    const std::pair<QString, void (TrayNotifier::*)()> entries[] = {
        {QStringLiteral("Afficher"), &TrayNotifier::activated},
        {QStringLiteral("Rafraichir"), &TrayNotifier::refresh_asked},
        {QStringLiteral("Tout mettre a jour"), &TrayNotifier::update_all_asked},
        {QStringLiteral("Quitter"), &TrayNotifier::quit_asked}};
    for (const auto& [text, asked] : entries)
        connect(menu_->addAction(text), &QAction::triggered, this, asked);
}

void TrayNotifier::tell_news(const QStringList& names) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    if (!tray_) {
        tray_ = new QSystemTrayIcon(icon_, this);
        tray_->setContextMenu(menu_);
        connect(tray_, &QSystemTrayIcon::activated, this, &TrayNotifier::activated);
        connect(tray_, &QSystemTrayIcon::messageClicked, this, &TrayNotifier::activated);
    }
    tray_->setToolTip(tray_tip(names.size()));
    tray_->show();
    tray_->showMessage(QStringLiteral("Nouveaux commits"), news_notice(names), icon_);
}

void TrayNotifier::show_waiting(qsizetype waiting) {
    if (tray_) tray_->setToolTip(tray_tip(waiting));
}

} // namespace vh
