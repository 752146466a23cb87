/*
 * Each timer tick starts a round: a worker asks the remotes and posts the answers back, where
 * take_answers() logs changes of health and emits the names that moved. asking_ keeps rounds from
 * overlapping, and list_ ties a round to the follow() it started from.
 */
#include "watch_controller.h"

#include "core/log.h"
#include "core/workers.h"

namespace vh {

WatchController::WatchController(QObject* parent, std::function<bool()> busy)
    : QObject(parent), busy_(std::move(busy)) {
    connect(&timer_, &QTimer::timeout, this, [this] { start_round(); });
}

void WatchController::follow(const QList<WatchTarget>& targets, int interval_ms, int simultaneous) {
    targets_ = targets;
    simultaneous_ = simultaneous;
    // Also counts for pause(), so a round still out is outdated by it: started under list 3, its
    // answers are dropped once this is 4.
    ++list_;
    timer_.stop();
    if (interval_ms > 0 && !targets.isEmpty()) timer_.start(interval_ms);
}

void WatchController::start_round() {
    if (asking_ || busy_()) { // the check or command under way asks the remotes itself
        emit round_skipped();
        return;
    }
    asking_ = true;
    start_worker(
        [list = list_, targets = targets_, simultaneous = simultaneous_, mailbox = mailbox_.shared()] {
            const QList<WatchAnswer> answers = ask_remotes(targets, simultaneous);
            mailbox->post_to<WatchController>([list, targets, answers](WatchController& watch) {
                watch.take_answers(list, targets, answers);
            });
        });
}

void WatchController::take_answers(int list, const QList<WatchTarget>& targets,
                                   const QList<WatchAnswer>& answers) {
    // Reset before the list test, or a dropped round would block all later ones.
    asking_ = false;
    if (list != list_) return;
    QStringList moved_names;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QString& name = targets[i].name;
        // Answers are matched to targets by index, so both lists must keep the same order and
        // length. Two failures then a success give one warning and one info line.
        if (!answers[i].ok()) {
            if (!failing_.contains(name))
                log.warning(repo_prefix(name) +
                            QStringLiteral("Surveillance : question au serveur impossible : %1")
                                .arg(answers[i].error()));
            failing_.insert(name);
            continue;
        }
        if (failing_.remove(name))
            log.info(repo_prefix(name) + QStringLiteral("Surveillance : le serveur repond de nouveau"));
        if (answers[i].value()) moved_names << name;
    }
    if (!moved_names.isEmpty()) emit moved(moved_names);
    emit round_done();
}

} // namespace vh
