#pragma once

#include <QIcon>
#include <QObject>
#include <QStringList>

class QMenu;
class QSystemTrayIcon;

namespace vh {

// The text of the tray's notice of news: the repositories' names, a line each, shown as the log, the
// panel and the cards show them (invisible format characters escaped).
QString news_notice(const QStringList& names);

// The desktop's tray, where there is one: a notice when the watch finds news, in its tooltip how many
// updates wait, and a menu (Afficher, Rafraichir, Tout mettre a jour, Quitter). The icon is made at the
// first news.
class TrayNotifier : public QObject {
    Q_OBJECT

  public:
    TrayNotifier(QObject* parent, const QIcon& icon);

    // "Nouveaux commits", with the names of the repositories that moved.
    void tell_news(const QStringList& names);
    void show_waiting(qsizetype waiting);
    // The icon's menu, made with the notifier.
    QMenu* menu() const { return menu_; }

  signals:
    // A click on the icon or on its notice, or its menu's "Afficher".
    void activated();
    // The menu's other entries.
    void refresh_asked();
    void update_all_asked();
    void quit_asked();

  private:
    QIcon icon_;
    QMenu* menu_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
};

} // namespace vh
