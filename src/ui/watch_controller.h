#pragma once

#include "core/mailbox.h"
#include "repos/watch.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>

namespace vh {

// The watch: every interval, unless a check or a command runs, it asks the remotes of the repositories
// that the last check followed whether their branch moved, and says which did. Nothing else runs when
// nothing moved. A question that fails is written to the log once per repository, until it works again.
class WatchController : public QObject {
    Q_OBJECT

  public:
    // busy: whether a check, an update or a clone runs (a round then waits for the next interval).
    WatchController(QObject* parent, std::function<bool()> busy);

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
    // A round was due but not asked: a check or a command runs, or the last round is still out.
    void round_skipped();

  private:
    void start_round();
    void take_answers(int list, const QList<WatchTarget>& targets, const QList<WatchAnswer>& answers);

    std::function<bool()> busy_;
    OwnMailbox mailbox_{this};
    QTimer timer_;
    QList<WatchTarget> targets_;
    int simultaneous_ = 1;
    int list_ = 0; // which follow() the targets come from
    bool asking_ = false;
    QSet<QString> failing_; // the repositories whose last question failed, already written
};

} // namespace vh
