/*
 * Gathers the names of repositories that moved, then matches them with the next check's results to
 * build one notice and show it from the tray icon. The menu exists from construction, while the
 * icon waits for the first notice, so code that touches the icon must expect it to be null. Menu
 * entries only emit signals; drive() ties three of them to the window.
 */
#include "tray_notifier.h"

#include "core/shown_text.h"

#include <QAction>
#include <QFont>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace vh {

namespace {

QString tray_tip(qsizetype waiting) {
    return QStringLiteral("Varnholt - %1 depot(s) a mettre a jour").arg(waiting);
}

} // namespace

QString news_notice(const QList<RepoResult>& moved) {
    constexpr qsizetype LINES = 4;
    QStringList lines;
    for (const RepoResult& res : moved.mid(0, LINES)) {
        // The empty case comes first because the other two read commits[0].
        const qsizetype n = res.commits.size();
        if (n == 0)
            lines << res.name + QStringLiteral(" : du nouveau sur le serveur");
        else if (n == 1)
            lines << QStringLiteral("%1 : 1 nouveau commit, %2").arg(res.name, res.commits[0].message);
        else
            // One call: a name holding "%2" stays as it is.
            lines << QStringLiteral("%1 : %2 nouveaux commits, dont %3")
                         .arg(res.name, QString::number(n), res.commits[0].message);
    }
    // With 6 repositories moved, four get a line and this one says "... et 2 autres depots".
    if (moved.size() > LINES) lines << QStringLiteral("... et %1 autres depots").arg(moved.size() - LINES);
    return escape_invisible(lines.join(u'\n'));
}

TrayNotifier::TrayNotifier(QObject* parent, const QIcon& icon) : QObject(parent), icon_(icon) {
    menu_ = new QMenu;
    connect(this, &QObject::destroyed, menu_, &QObject::deleteLater); // a menu has no parent object
    const std::pair<QString, void (TrayNotifier::*)()> entries[] = {
        {QStringLiteral("Afficher"), &TrayNotifier::activated},
        {QStringLiteral("Rafraichir"), &TrayNotifier::refresh_asked},
        {QStringLiteral("Tout mettre a jour"), &TrayNotifier::update_all_asked},
        {QStringLiteral("Quitter"), &TrayNotifier::quit_asked}};
    for (const auto& [text, asked] : entries) {
        QAction* action = menu_->addAction(text);
        connect(action, &QAction::triggered, this, asked);
        // "Afficher" stays out of the list, so an open box never disables it.
        if (asked != &TrayNotifier::activated) waiting_for_box_.append({action, text});
    }
    // Relies on "Afficher" being the first entry above.
    QFont bold = menu_->actions().first()->font();
    bold.setBold(true);
    menu_->actions().first()->setFont(bold); // what a click on the icon does
}

void TrayNotifier::drive(QPushButton* refresh, QPushButton* update_all, QWidget* window) {
    // click() does nothing on a disabled button, so the entries follow the buttons' own state.
    connect(this, &TrayNotifier::refresh_asked, refresh, &QPushButton::click);
    connect(this, &TrayNotifier::update_all_asked, update_all, &QPushButton::click);
    connect(this, &TrayNotifier::quit_asked, window, &QWidget::close);
}

void TrayNotifier::set_box_open(bool open) {
    for (const auto& [action, text] : std::as_const(waiting_for_box_)) {
        action->setEnabled(!open);
        // Built from the stored text rather than the action's current one, so opening twice does
        // not add the suffix twice.
        action->setText(open ? text + QStringLiteral(" (fermez d'abord la boite ouverte)") : text);
    }
}

void TrayNotifier::tell_news(const QList<RepoResult>& moved) {
    // Kept before the tray test, so last_notice() is right even without a tray.
    last_notice_ = news_notice(moved);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    // Made and connected once; later notices reuse the icon, so a click emits activated once.
    if (!tray_) {
        tray_ = new QSystemTrayIcon(icon_, this);
        tray_->setContextMenu(menu_);
        connect(tray_, &QSystemTrayIcon::activated, this, &TrayNotifier::activated);
        connect(tray_, &QSystemTrayIcon::messageClicked, this, &TrayNotifier::activated);
    }
    tray_->setToolTip(tray_tip(moved.size()));
    tray_->show();
    tray_->showMessage(QStringLiteral("Nouveaux commits"), last_notice_, icon_);
}

void TrayNotifier::news_to_tell(const QStringList& names) {
    for (const QString& name : names)
        if (!news_waiting_.contains(name)) news_waiting_ << name;
}

void TrayNotifier::tell_news_read(const QList<RepoResult>& results) {
    if (news_waiting_.isEmpty()) return;
    QList<RepoResult> moved;
    for (const RepoResult& res : results)
        if (news_waiting_.contains(res.name)) moved << res;
    // Cleared whether or not a result matched: a name the check did not return is dropped, not
    // kept for the next one.
    news_waiting_.clear();
    if (!moved.isEmpty()) tell_news(moved);
}

void TrayNotifier::show_waiting(qsizetype waiting) {
    if (tray_) tray_->setToolTip(tray_tip(waiting));
}

} // namespace vh
