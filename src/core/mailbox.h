#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace vh {

// How work on other threads reaches an object that lives on its own thread (the window, a controller):
// functions posted from any thread run on the receiver's thread, one at a time, in the order they fall
// due. Once the receiver closes its mailbox (it is going away), posts go nowhere: a worker holds the
// mailbox, never the receiver itself.
class Mailbox {
  public:
    explicit Mailbox(QObject* receiver) : receiver_(receiver) {}

    // Runs fn on the receiver's thread after delay_ms (the delay's timer runs on that thread).
    void post(std::function<void()> fn, int delay_ms = 0);
    // No post reaches the receiver after this.
    void close();

  private:
    std::mutex mutex_;
    QObject* receiver_;
};

using MailboxPtr = std::shared_ptr<Mailbox>;

// A mailbox for receiver, to close in its destructor.
inline MailboxPtr make_mailbox(QObject* receiver) {
    return std::make_shared<Mailbox>(receiver);
}

} // namespace vh
