#pragma once

#include "core/mailbox.h"
#include "core/panel_line.h"
#include "desktop.h"
#include "models/box_queue.h"
#include "models/list_on_screen.h"
#include "models/update_batch.h"
#include "repos/update.h"
#include "selfupdate/self_update.h"

#include <QMainWindow>

class QApplication;
class QCloseEvent;
class QFrame;
class QIcon;
class QPushButton;
class QShowEvent;

namespace vh {

class ButtonRow;
class CardList;
class CardsAndPanel;
class CheckController;
class FilterBar;
class CommandRunner;
class IdentificationDialog;
class LogPanel;
class PasswordChannel;
class PasswordQuestions;
class SelfUpdater;
class TrayNotifier;
class WatchController;
class WindowHeader;

// The program's only window: header, card list, activity log panel and buttons. It owns its widgets
// and wires them to the controllers that do the work (the check, the commands, the self-update, the
// watch, the tray, git's password questions), and shows what they report. Tests follow its signals and
// read what it shows through the accessors.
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
    PasswordChannel& password_channel();
    // The list on screen, as the last check found it.
    const QList<RepoResult>& results() const { return list_.results(); }
    // The check behind the window.
    CheckController& checks() { return *checks_; }
    // The watch that asks the remotes between checks.
    WatchController& watch() { return *watch_; }
    // How long a minute of surveillance_minutes lasts: tests make it short.
    void set_watch_minute_ms(int ms) { watch_minute_ms_ = ms; }

    // A line of the activity panel, from any thread.
    void _log_gui(const QString& message, PanelTag tag = PanelTag::info);
    // Lines of the panel appended in one go, on the UI thread.
    void _append_log_lines(const QList<PanelLine>& lines);
    // A check of every repository, or after the watch's news of those that moved.
    void _start_check(const QStringList& moved = {});
    void _display_results(const QList<RepoResult>& results);
    // The top of a running check's list, shown as it comes in place of the previous check's cards.
    void _show_arrivals(qsizetype first, const QList<RepoResult>& results);
    // The index-th card the filter lets through.
    QFrame* _create_card(qsizetype index);
    void _do_update(const RepoResult& res);
    void _do_clone(const RepoResult& res);
    void _update_all();
    // Another account's working copy, trusted once the user has read what that means, then checked.
    void _trust(const RepoResult& res);

  protected:
    void showEvent(QShowEvent* event) override;
    // Its size, place and split are remembered for the next start.
    void closeEvent(QCloseEvent* event) override;

  signals:
    // The newest check started is on screen: its cards, summary and buttons (also the
    // no-repositories card).
    void check_displayed();
    // An update, a clone or the self-update has ended: its closing box comes now (the program's own
    // update, once its box is closed).
    void command_finished();
    // A second start from the same program folder, or a click on the tray's news, asked for this window.
    void brought_forward();
    // The dialog of a password question is open.
    void identification_shown(IdentificationDialog* dialog);

  private:
    void _build_ui();
    void _connect_controllers();
    void _check_self_update_then_repos();
    void _handle_self_update(const SelfUpdateCheck& check);
    void _self_update_done(const Expected<QString>& outcome);
    void _show_nothing_to_check();
    void _draw(const CardsChange& change);
    void _show_check_end();
    void _order_tab_chain();
    void _bring_forward();
    void _follow_with_watch();
    void _tell_news(const QStringList& names);
    // One line for a server that did not answer, however many of its repositories were left unasked.
    void _tell_server_down(const QString& server, int unasked);
    void _show_waiting_count(qsizetype waiting);
    void _show_clone_progress(const QString& local_path, const CloneProgress& progress);
    bool _already_running(const RepoResult& res);
    void _show_update_result(const RepoResult& res, const UpdateReport& report);
    void _show_clone_result(const RepoResult& res, const Expected<QString>& outcome);
    void _show_trust_result(const RepoResult& res, const Outcome& outcome);
    void _end_command(WaitingBox box, std::optional<int> check_in_ms);
    void _start_update(const RepoResult& res);
    void _open_config();
    void _open_log();
    void _open_in_desktop(const QString& path);

    Desktop desktop_;
    SelfUpdateTarget self_update_target_ = running_program();
    ListOnScreen list_;

    WindowHeader* header_ = nullptr; // title, status line, a check's progress, config.ini's problems
    FilterBar* filter_bar_ = nullptr;
    CardList* canvas_ = nullptr;
    CardsAndPanel* split_ = nullptr; // the cards above, the panel below
    LogPanel* log_panel_ = nullptr;
    ButtonRow* buttons_ = nullptr;

    OwnMailbox mailbox_{this}; // panel lines from other threads
    CheckController* checks_ = nullptr;
    CommandRunner* commands_ = nullptr;
    SelfUpdater* self_updater_ = nullptr;
    PasswordQuestions* passwords_ = nullptr; // git's questions, and their dialog
    WatchController* watch_ = nullptr;
    TrayNotifier* tray_ = nullptr;
    int watch_minute_ms_ = 60 * 1000;
    BoxQueue boxes_; // commands' boxes, shown one at a time
    UpdateBatch batch_;
};

// The program's own icon, in the sizes a window and a task bar use.
QIcon program_icon();

// Shows the window and runs the event loop until it is closed. Workers still running then (a pull,
// a check) neither keep the program alive nor meet the static destructors: the process leaves at
// once, and their git commands finish on their own.
int run_main_window(QApplication& app);

} // namespace vh
