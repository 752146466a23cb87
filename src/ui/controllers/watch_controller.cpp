/*
 * Asks the followed repositories' remotes at intervals whether they moved, and signals what came
 * of it. follow sets the list and the timer, start_round gives a worker its own copy of the
 * targets, and take_answers receives the answers through the mailbox. asking_ keeps rounds from
 * overlapping, while down_ and failing_ carry known trouble from one round to the next.
 */
#include "watch_controller.h"

#include "core/log.h"
#include "core/workers.h"

namespace vh {

WatchController::WatchController(QObject* parent, std::function<bool()> checking,
                                 std::function<bool(const QString& local_path)> under_way)
    : QObject(parent), checking_(std::move(checking)), under_way_(std::move(under_way)) {
    connect(&timer_, &QTimer::timeout, this, [this] { start_round(); });
}

void WatchController::follow(const QList<WatchTarget>& targets, int interval_ms, int simultaneous) {
    targets_ = targets;
    simultaneous_ = simultaneous;
    // A round still out carries the former number, so take_answers drops its answers.
    ++list_;
    timer_.stop();
    // An interval of 0 or less, or an empty list, leaves the watch stopped.
    if (interval_ms > 0 && !targets.isEmpty()) timer_.start(interval_ms);
}

void WatchController::start_round() {
    if (asking_ || checking_()) { // the check under way asks the remotes itself
        emit round_skipped();
        return;
    }
    // A repository that a command works on is asked again next round: its check follows the command.
    QList<WatchTarget> targets = targets_;
    // Filters the copy only; targets_ keeps the repository for later rounds.
    targets.removeIf([this](const WatchTarget& target) { return under_way_(target.local_path); });
    if (targets.isEmpty()) {
        emit round_skipped();
        return;
    }
    asking_ = true;
    start_worker([list = list_, targets, simultaneous = simultaneous_, mailbox = mailbox_.shared()] {
        DownServers servers;
        const QList<WatchAnswer> answers = ask_remotes(targets, simultaneous, GIT_TIMEOUT_MS, &servers);
        mailbox->post_to<WatchController>(
            [list, targets, answers, down = servers.down()](WatchController& watch) {
                watch.take_answers(list, targets, answers, down);
            });
    });
}

void WatchController::take_answers(int list, const QList<WatchTarget>& targets,
                                   const QList<WatchAnswer>& answers, const QList<DownServers::Down>& down) {
    // Cleared before the list is compared: after an early return it would otherwise stay set, and
    // every later round would be skipped.
    asking_ = false;
    if (list != list_) return;
    // A server down is told when it goes down, not at every round it stays so.
    QSet<QString> down_now;
    for (const DownServers::Down& server : down) {
        down_now.insert(server.server);
        if (server.unasked > 0 && !down_.contains(server.server))
            emit server_down(server.server, server.unasked);
    }
    // Replaced, not merged: a server missing from this round is forgotten, so its next failure is
    // told again.
    down_ = down_now;
    QStringList moved_names;
    int newly_need_password = 0;
    // answers[i] must belong to targets[i], so both lists need the same order and length.
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QString& name = targets[i].name;
        if (!answers[i].ok()) {
            // Told once, until its question works again; those waiting for a password in one line.
            if (!failing_.contains(name)) {
                if (answers[i].error() == WATCH_NEEDS_PASSWORD)
                    ++newly_need_password;
                else
                    log.warning(repo_prefix(name) +
                                QStringLiteral("Surveillance : question au serveur impossible : %1")
                                    .arg(answers[i].error()));
            }
            failing_.insert(name);
            continue;
        }
        // remove is true only for a name that was failing, so the recovery is logged once.
        if (failing_.remove(name))
            log.info(repo_prefix(name) + QStringLiteral("Surveillance : le serveur repond de nouveau"));
        if (answers[i].value()) moved_names << name;
    }
    if (newly_need_password > 0) {
        log.warning(
            QStringLiteral("Surveillance : %1 depots demandent un mot de passe").arg(newly_need_password));
        emit passwords_needed(newly_need_password);
    }
    if (!moved_names.isEmpty()) emit moved(moved_names);
    emit round_done();
}

} // namespace vh
