#pragma once

#include "core/mailbox.h"
#include "selfupdate/self_update.h"

#include <QObject>

namespace vh {

// What the window asks when the program's own checkout is behind (info: what the check found).
QString self_update_question(const QString& info);
// What it says when the update is in place but the program could not start again (why: the reason).
QString relaunch_failed_text(const QString& why);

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
