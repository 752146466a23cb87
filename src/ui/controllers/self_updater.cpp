#include "self_updater.h"

#include "core/workers.h"

namespace vh {

SelfUpdater::SelfUpdater(QObject* parent) : QObject(parent) {}

void SelfUpdater::check(const SelfUpdateTarget& target) {
    start_worker([target, mailbox = mailbox_.shared()] {
        const SelfUpdateCheck check = check_self_update(target);
        mailbox->post_to<SelfUpdater>([check](SelfUpdater& updater) { emit updater.checked(check); });
    });
}

void SelfUpdater::apply(const SelfUpdateTarget& target) {
    start_worker([target, mailbox = mailbox_.shared()] {
        const Expected<QString> outcome = do_self_update(target);
        mailbox->post_to<SelfUpdater>([outcome](SelfUpdater& updater) { emit updater.applied(outcome); });
    });
}

} // namespace vh
