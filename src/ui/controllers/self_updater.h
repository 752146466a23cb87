#pragma once

#include "core/mailbox.h"
#include "selfupdate/self_update.h"

#include <QObject>

namespace vh {

// The start-up self-update without a widget: the check and the update each run on a worker and end
// with a signal; the window asks the question and shows the boxes.
class SelfUpdater : public QObject {
    Q_OBJECT

  public:
    explicit SelfUpdater(QObject* parent);

    void check(const SelfUpdateTarget& target);
    void apply(const SelfUpdateTarget& target);

  signals:
    void checked(const SelfUpdateCheck& check);
    // The message for the user, or why the update failed (the old program then left in place).
    void applied(const Expected<QString>& outcome);

  private:
    OwnMailbox mailbox_{this};
};

} // namespace vh
