#include "mailbox.h"

#include <QMetaObject>
#include <QTimer>

namespace vh {

void Mailbox::schedule(QObject* receiver, std::function<void()> fn, int delay_ms) {
    // The receiver is the context: Qt drops the call if it is destroyed before the call runs.
    QMetaObject::invokeMethod(
        receiver,
        [receiver, fn = std::move(fn), delay_ms] {
            if (delay_ms <= 0)
                fn();
            else
                QTimer::singleShot(delay_ms, receiver, fn);
        },
        Qt::QueuedConnection);
}

void Mailbox::post(std::function<void()> fn, int delay_ms) {
    std::lock_guard lock(mutex_);
    if (receiver_) schedule(receiver_, std::move(fn), delay_ms);
}

void Mailbox::close() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

} // namespace vh
