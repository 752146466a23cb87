#pragma once

#include "repos/config.h"
#include "repos/repo_result.h"
#include "selfupdate/relaunch.h"
#include "selfupdate/self_update.h"
#include "ui_post.h"

#include <QMainWindow>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QApplication;
class QFrame;
class QIcon;
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QUrl;
class QVBoxLayout;

namespace vh {
class CardList;
class LogPanel;
class PasswordChannel;
class Watch;
} // namespace vh

namespace vh {

enum class BoxKind { Question, Information, Warning };

// A check's result as the window holds it: the core result and the card's action button.
struct CardResult {
    RepoResult res;
    QPointer<QPushButton> _btn;
};

// The window's contact with the desktop: message boxes (plain text) and opening files. Tests answer
// them without a person.
struct Desktop {
    std::function<bool(const QString& title, const QString& text)> question;
    std::function<void(const QString& title, const QString& text)> information;
    std::function<void(const QString& title, const QString& text)> warning;
    std::function<bool(const QUrl& url)> open_url;
};

// The program's only window: header, card list, activity log panel and buttons. Its widgets and state
// are its own; tests follow its signals and read what it shows through the accessors.
class App : public QMainWindow {
    Q_OBJECT

  public:
    App();
    ~App() override;

    // Message boxes and file opening go through `desktop`; tests answer them without a person.
    void set_desktop(Desktop desktop);
    // What the start-up self-update works on; the running program unless a test says otherwise.
    void set_self_update_target(const SelfUpdateTarget& target);
    // Where git's password questions come to the window.
    PasswordChannel& password_channel() { return *passwords_; }
    // The list on screen, as the last check found it (a card's button only while its card is built).
    const QList<CardResult>& results() const { return repo_results; }
    // The watch that asks the remotes between checks.
    Watch& watch() { return *watch_; }
    // How long a minute of surveillance_minutes lasts: tests make it short.
    void set_watch_minute_ms(int ms) { watch_minute_ms_ = ms; }

    void _log_gui(const QString& message, PanelTag tag = PanelTag::info);
    // Lines of the panel appended in one go, on the UI thread.
    void _append_log_lines(const QList<PanelLine>& lines);
    // A check of every repository, or after the watch's news of those that moved.
    void _start_check(const QStringList& moved = {});
    // On the UI thread: the list of check `number`, shown unless a newer one is.
    void _receive_check(int number, const QList<CardResult>& results);
    void _display_results(const QList<CardResult>& results);
    QFrame* _create_card(CardResult& res);
    void _do_update(const CardResult& res);
    void _do_clone(const CardResult& res);
    void _update_all();

  signals:
    // The newest check started is on screen: its cards, summary and buttons (also the
    // no-repositories card).
    void check_displayed();
    // An update, a clone or the self-update has shown its closing box.
    void command_finished();
    // A second start from the same program folder, or a click on the tray's news, asked for this window.
    void brought_forward();

  private:
    void _build_ui();
    void _build_header(QVBoxLayout* column);
    void _build_buttons(QVBoxLayout* column);
    void _check_self_update_then_repos();
    void _run_check(int number, int simultaneous, const QStringList& only);
    void _handle_self_update(bool needs_update, const QString& info);
    void _self_update_done(bool ok, const QString& msg);
    void _show_check_end();
    void _show_no_repos();
    void _order_tab_chain();
    void _bring_forward();
    void _follow_with_watch();
    void _tell_news(const QStringList& names);
    void _show_waiting_count(qsizetype waiting);
    void _give_back_refresh_focus();
    void _show_update_result(const RepoResult& res, const QStringList& messages, bool success);
    void _end_command(BoxKind box, const QString& title, const QString& text, int check_delay_ms = 0);
    void _open_config();
    void _open_log();

    Desktop desktop;
    SelfUpdateTarget self_update_target = running_program();
    QList<RepoEntry> repos_config;
    QList<CardResult> repo_results;

    QLabel* status_label = nullptr;
    CardList* canvas = nullptr;
    LogPanel* log_panel = nullptr;
    QPlainTextEdit* log_text = nullptr; // the panel's lines
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_update_all = nullptr;
    QPushButton* btn_open_log = nullptr;
    QPushButton* btn_open_config = nullptr;
    QProgressBar* check_progress = nullptr; // "n / N depots examines" while a check runs

    UiPostPtr ui_;
    std::optional<ParsedRepos> first_reading_; // config.ini as read at start-up, until the first check
    PasswordChannel* passwords_ = nullptr;
    Watch* watch_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr; // made when the watch first has news, where the desktop has a tray
    int watch_minutes_ = DEFAULT_WATCH_MINUTES;
    int watch_minute_ms_ = 60 * 1000;
    int simultaneous_checks_ = DEFAULT_SIMULTANEOUS_CHECKS;
    QSet<QString> commands_running_; // the working copies an update or a clone works on
    int checks_started_ = 0;         // the newest check's number
    int check_shown_ = 0;            // the number of the check whose list is on screen
    bool refresh_had_focus_ = false;
};

// A message box with plain text, in the toolkit's own light palette (the window's style sheet never
// reaches it) and with French buttons: "Oui" (default) and "Non" (Escape) for a question, "OK" else.
std::unique_ptr<QMessageBox> make_box(QWidget* parent, BoxKind kind, const QString& title,
                                      const QString& text);

// Message boxes from make_box, and the desktop's default application for files and folders.
Desktop standard_desktop(QWidget* parent);

// The program's own icon, in the sizes a window and a task bar use.
QIcon program_icon();

// Shows the window and runs the event loop until it is closed. Workers still running then (a pull,
// a check) neither keep the program alive nor meet the static destructors: the process leaves at
// once, and their git commands finish on their own.
int run_main_window(QApplication& app);

} // namespace vh
