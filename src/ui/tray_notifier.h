#pragma once

#include "repos/repo_result.h"

#include <QIcon>
#include <QObject>
#include <QStringList>

class QAction;
class QPushButton;
class QWidget;
class QMenu;
class QSystemTrayIcon;

namespace vh {

// The text of the tray's notice of news, a line per repository that moved (a few, then how many
// more): its name, how many commits came and the newest one's subject ("site : 3 nouveaux commits,
// dont Corrige la remise"), as the log, the panel and the cards show them (invisible format characters
// escaped).
QString news_notice(const QList<RepoResult>& moved);

// The desktop's tray, where there is one: a notice when the watch finds news, in its tooltip how many
// updates wait, and a menu (Afficher, Rafraichir, Tout mettre a jour, Quitter). The icon is made at the
// first news.
class TrayNotifier : public QObject {
    Q_OBJECT

  public:
    TrayNotifier(QObject* parent, const QIcon& icon);

    // "Nouveaux commits", with what came to the repositories that moved, as the check after the watch's
    // news found them.
    void tell_news(const QList<RepoResult>& moved);
    // The watch found these moved: told once a check has read what came (tell_news_read).
    void news_to_tell(const QStringList& names);
    // A check is on screen: the news waiting for it told, from its results.
    void tell_news_read(const QList<RepoResult>& results);
    // The last notice's text, also where the desktop has no tray to show it.
    const QString& last_notice() const { return last_notice_; }
    void show_waiting(qsizetype waiting);
    // The icon's menu, made with the notifier.
    QMenu* menu() const { return menu_; }
    // Its menu's entries do what the window's buttons and its closing do (nothing while they are off).
    void drive(QPushButton* refresh, QPushButton* update_all, QWidget* window);
    // While a box is open, the entries that would act behind it say why they wait; "Afficher" brings
    // the window and its box forward.
    void set_box_open(bool open);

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
    QList<std::pair<QAction*, QString>> waiting_for_box_; // those entries, with their own text
    QSystemTrayIcon* tray_ = nullptr;
    QString last_notice_;
    QStringList news_waiting_; // repositories the watch found moved, not told yet
};

} // namespace vh
