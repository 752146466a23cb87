#pragma once

#include "core/git.h"
#include "core/mailbox.h"
#include "repos/command_limits.h"
#include "repos/config.h"
#include "repos/repo_result.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>
#include <utility>

namespace vh {

// The repository check behind the window, without a widget: it reads config.ini and its settings when
// a check starts, numbers the checks, runs each one on a worker (the repository layer's check_repos,
// with the merge of a partial check done there too) and gives back each check's list, unless a newer
// one is already on screen. The window follows its signals.
class CheckController : public QObject {
    Q_OBJECT

  public:
    // Reads config.ini for the first check, so that its warnings are written once, at start-up; a first
    // start writes the example file, which the first check then reads like any other.
    explicit CheckController(QObject* parent);

    // Starts the next check: of every repository, or after the watch's news (moved) of those that
    // moved, the others keeping their place in on_screen.
    void start(const QList<RepoResult>& on_screen, const QStringList& moved = {});
    // On the UI thread: the list of check `number`, given on unless a newer list is on screen.
    void receive(int number, const QList<RepoResult>& results);
    // Whether the list on screen is the newest check's (its summary, status line and buttons follow).
    bool newest_shown() const { return shown_ == started_; }
    // A check asked while one runs: one more follows it, however many asks came (take_again).
    void ask_again() { again_ = true; }
    bool take_again() { return std::exchange(again_, false); }
    // Whether config.ini had problems when the newest check read it.
    bool config_has_problems() const { return config_has_problems_; }
    // Whether git was missing when the newest check started: no repository was examined.
    bool git_missing() const { return git_missing_; }

    // config.ini's settings as the last check read them, and the limits they give the commands.
    const Settings& settings() const { return settings_; }
    CommandLimits limits() const;
    // The time limit of each git command of a check, and of a server's silence: tests make it short.
    void set_git_timeout_ms(int ms) { test_timeout_ms_ = ms; }

    // Whether a check runs whose list is not on screen yet.
    bool running() const { return started_ > shown_; }

  signals:
    // The newest check has examined `examined` of its `total` repositories.
    void progress(int examined, int total);
    // A check of every repository starts: its places, in config.ini's order, being checked.
    void places(const QList<RepoResult>& places);
    // Results of the newest check as they come, from `first` on, in any order.
    void arrived(qsizetype first, const QList<RepoResult>& results);
    // A check's list, to show.
    void checked(const QList<RepoResult>& results);
    // A server did not answer or refused the connection: `unasked` of its repositories were not asked.
    void server_down(const QString& server, int unasked);
    // The newest check has nothing to examine: config.ini lists no repository.
    void nothing_to_check();
    // What is wrong in config.ini as the newest check read it (empty: nothing), a line each.
    void config_problems(const QStringList& problems);
    // Whether config.ini is still the example written at a first start.
    void config_is_example(bool example);

  private:
    OwnMailbox mailbox_{this};
    // config.ini as read at start-up, with the file's size and time then: it serves the first check
    // unless the file changed meanwhile (an edit while the self-update question was open).
    std::optional<ParsedRepos> first_reading_;
    std::pair<qint64, QDateTime> first_stamp_;
    Settings settings_;
    int test_timeout_ms_ = 0;
    int started_ = 0; // the newest check's number
    int shown_ = 0;   // the number of the check whose list is on screen
    bool again_ = false;
    bool config_has_problems_ = false;
    bool git_missing_ = false;
};

} // namespace vh
