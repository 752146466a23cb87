/*
 * Words the self-update's question and its failed restart, and runs the check and the update on
 * workers whose results return through the mailbox as signals.
 */
#include "self_updater.h"

#include "core/workers.h"

namespace vh {

QString self_update_question(const QString& info) {
    return QStringLiteral("Une mise a jour du programme est disponible !\n\n%1\n\nMettre a jour maintenant ?")
        .arg(info);
}

QString relaunch_failed_text(const QString& why) {
    return QStringLiteral("La mise a jour est installee, mais le programme n'a pas pu redemarrer.\n"
                          "Relancez-le a la main.\n\n%1")
        .arg(why);
}

SelfUpdater::SelfUpdater(QObject* parent) : QObject(parent) {}

void SelfUpdater::check(const SelfUpdateTarget& target) {
    // The target is copied into the worker, which may outlive the caller's reference.
    start_worker([target, mailbox = mailbox_.shared()] {
        const SelfUpdateCheck check = check_self_update(target);
        mailbox->post_to<SelfUpdater>([check](SelfUpdater& updater) { emit updater.checked(check); });
    });
}

void SelfUpdater::apply(const SelfUpdateTarget& target) {
    start_worker([target, mailbox = mailbox_.shared()] {
        const Expected<QString> outcome = do_self_update(target);
        // Success and failure travel in the same Expected, so one signal serves both.
        mailbox->post_to<SelfUpdater>([outcome](SelfUpdater& updater) { emit updater.applied(outcome); });
    });
}

} // namespace vh
