#pragma once

#include "core/mailbox.h"
#include "repos/watch.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>

namespace vh {

// The watch: every interval, unless a check runs, it asks the remotes of the repositories that the
// last check followed whether their branch moved, and says which did; a repository that an update or a
// clone works on waits for the next round. Nothing else runs when nothing moved. A question that fails
// is written to the log once per repository, until it works again; those that need a password the
// session does not have yet are counted in one line.
class WatchController : public QObject {
    Q_OBJECT

  public:
    // checking: whether a check runs (a round then waits for the next interval); under_way: whether a
    // command works on that working copy.
    WatchController(QObject* parent, std::function<bool()> checking,
                    std::function<bool(const QString& local_path)> under_way);

    // From now on follows those repositories every interval_ms (0: not at all), a fresh interval first.
    // What a round under way finds then is dropped: it compared with an older list.
    void follow(const QList<WatchTarget>& targets, int interval_ms, int simultaneous);
    // No round until the next follow (a check runs).
    void pause() { follow({}, 0, 1); }
    // Whether rounds are due every interval.
    bool following() const { return timer_.isActive(); }

  signals:
    // The names of the repositories whose remote branch moved since the last check.
    void moved(const QStringList& names);
    // A round is over (with or without news): for tests.
    void round_done();
    // A round was due but not asked: a check runs, or the last round is still out.
    void round_skipped();
    // A round met repositories whose server asks for a password the session does not have: `count` of
    // them, newly (each is told once until its question works again).
    void passwords_needed(int count);
    // A server did not answer or refused the connection in a round (and had not in the one before):
    // `unasked` of its repositories were not asked after that.
    void server_down(const QString& server, int unasked);

  private:
    void start_round();
    void take_answers(int list, const QList<WatchTarget>& targets, const QList<WatchAnswer>& answers,
                      const QList<DownServers::Down>& down);

    std::function<bool()> checking_;
    std::function<bool(const QString&)> under_way_;
    OwnMailbox mailbox_{this};
    QTimer timer_;
    QList<WatchTarget> targets_;
    int simultaneous_ = 1;
    int list_ = 0; // which follow() the targets come from
    bool asking_ = false;
    QSet<QString> failing_; // the repositories whose last question failed, already written
    QSet<QString> down_;    // the servers down in the last round, already told
};

} // namespace vh
