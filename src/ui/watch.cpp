/*
 * Asks the remotes at each interval whether their branches moved, on a worker, and reports the
 * answers on the watch's own thread. The worker holds copies of the targets and a shared inbox,
 * through which it finds the watch if that still exists. A round belongs to the list it was
 * started with, and its answers are dropped if follow() has replaced that list since.
 */
#include "watch.h"

#include "core/log.h"
#include "ui_post.h"

#include <mutex>

namespace vh {

struct Watch::Inbox {
    std::mutex mutex;
    Watch* watch = nullptr;
};

Watch::Watch(QObject* parent, std::function<bool()> busy)
    : QObject(parent), busy_(std::move(busy)), inbox_(std::make_shared<Inbox>()) {
    inbox_->watch = this;
    connect(&timer_, &QTimer::timeout, this, [this] { start_round(); });
}

Watch::~Watch() {
    // The worker posts under the same lock, so the watch cannot vanish between its test of the
    // pointer and its post.
    std::lock_guard lock(inbox_->mutex);
    inbox_->watch = nullptr;
}

void Watch::follow(const QList<WatchTarget>& targets, int interval_ms, int simultaneous) {
    targets_ = targets;
    simultaneous_ = simultaneous;
    ++list_;
    timer_.stop();
    if (interval_ms > 0 && !targets.isEmpty()) timer_.start(interval_ms);
}

void Watch::start_round() {
    if (asking_ || busy_()) return; // the check or command under way asks the remotes itself
    asking_ = true;
    start_worker([list = list_, targets = targets_, simultaneous = simultaneous_, inbox = inbox_] {
        const QList<WatchAnswer> answers = ask_remotes(targets, simultaneous);
        std::lock_guard lock(inbox->mutex);
        if (!inbox->watch) return;
        // The watch is the context: Qt drops the call if it is destroyed before the call runs.
        QMetaObject::invokeMethod(
            inbox->watch,
            [watch = inbox->watch, list, targets, answers] { watch->take_answers(list, targets, answers); },
            Qt::QueuedConnection);
    });
}

void Watch::take_answers(int list, const QList<WatchTarget>& targets, const QList<WatchAnswer>& answers) {
    // Cleared before the list is compared: a dropped round must still let the next one start.
    asking_ = false;
    if (list != list_) return;
    QStringList moved_names;
    // Answers are matched to targets by index, so both lists must keep the same order and length.
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QString& name = targets[i].name;
        if (!answers[i].ok) {
            if (!failing_.contains(name))
                log.warning(repo_prefix(name) +
                            QStringLiteral("Surveillance : question au serveur impossible : %1")
                                .arg(answers[i].error));
            failing_.insert(name);
            continue;
        }
        // remove() is true only if the last question had failed, so the recovery is logged once.
        if (failing_.remove(name))
            log.info(repo_prefix(name) + QStringLiteral("Surveillance : le serveur repond de nouveau"));
        if (answers[i].moved) moved_names << name;
    }
    if (!moved_names.isEmpty()) emit moved(moved_names);
    emit round_done();
}

} // namespace vh
