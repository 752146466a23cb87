#pragma once

#include "core/mailbox.h"
#include "core/outcome.h"
#include "core/panel_line.h"
#include "repos/command_limits.h"
#include "repos/repo_result.h"
#include "repos/update.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

namespace vh {

// A clone's phase as the button and the panel say it: "preparation", "reception", "resolution",
// "extraction".
QString clone_phase_name(ClonePhase phase);
// What a clone's button says while it runs: "Clonage... reception 45 %", "Clonage... le serveur prepare
// les donnees (4 s)".
QString clone_button_text(const CloneProgress& progress);

// The update and clone commands behind the cards, without a widget: each runs on a worker, reports its
// steps as panel lines as it goes, and says when it has ended. A working copy's command is under way
// from its start until that signal.
class CommandRunner : public QObject {
    Q_OBJECT

  public:
    explicit CommandRunner(QObject* parent);

    void update(const RepoResult& res, const CommandLimits& limits);
    void clone(const RepoResult& res, const CommandLimits& limits);
    // Adds another account's working copy to the user's trusted folders, as git suggests.
    void trust(const RepoResult& res);
    // Whether an update or a clone works on that working copy, or on any.
    bool running(const QString& local_path) const { return running_.contains(local_path); }
    bool any_running() const { return !running_.isEmpty(); }

  signals:
    // Lines for the activity panel, in the order the command wrote them.
    void panel_lines(const QList<PanelLine>& lines);
    // A clone's phase and its percentage, at each change; every second while the server prepares what
    // it sends without a word, the seconds waited.
    void clone_progress(const QString& local_path, const CloneProgress& progress);
    void update_finished(const RepoResult& res, const UpdateReport& report);
    // The clone's closing message ("Depot '{name}' clone avec succes !"), or why it failed.
    void clone_finished(const RepoResult& res, const Expected<QString>& outcome);
    void trust_finished(const RepoResult& res, const Outcome& outcome);

  private:
    // A clone under way: its last progress, since when it has been in that phase, and since git last
    // said anything.
    struct Clone {
        QString name;
        CloneProgress last;
        QElapsedTimer since;
        QElapsedTimer heard;
    };
    void tell_waiting();

    OwnMailbox mailbox_{this};
    QSet<QString> running_; // the working copies a command works on
    QHash<QString, Clone> clones_;
    QTimer waiting_tick_;
};

} // namespace vh
