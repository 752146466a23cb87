/*
 * Runs the update check and the update itself on worker threads, and emits their results from
 * functions posted to a mailbox that the destructor closes.
 */
#include "self_updater.h"

#include "core/workers.h"

namespace vh {

SelfUpdater::SelfUpdater(QObject* parent) : QObject(parent) {}

SelfUpdater::~SelfUpdater() {
    mailbox_->close();
}

void SelfUpdater::check(const SelfUpdateTarget& target) {
    start_worker([target, mailbox = mailbox_, this] {
        const SelfUpdateCheck check = check_self_update(target);
        // The worker works on its own copies; only the posted function touches this.
        mailbox->post([this, check] { emit checked(check); });
    });
}

void SelfUpdater::apply(const SelfUpdateTarget& target) {
    start_worker([target, mailbox = mailbox_, this] {
        const Expected<QString> outcome = do_self_update(target);
        mailbox->post([this, outcome] { emit applied(outcome); });
    });
}

} // namespace vh
