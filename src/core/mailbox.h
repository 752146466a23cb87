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
    // Runs fn with the receiver, of type Receiver, on its thread: the worker that posts never names it.
    template <typename Receiver> void post_to(std::function<void(Receiver&)> fn, int delay_ms = 0) {
        std::lock_guard lock(mutex_);
        if (!receiver_) return;
        auto* receiver = static_cast<Receiver*>(receiver_);
        schedule(
            receiver_, [receiver, fn = std::move(fn)] { fn(*receiver); }, delay_ms);
    }
    // No post reaches the receiver after this.
    void close();

  private:
    static void schedule(QObject* receiver, std::function<void()> fn, int delay_ms);

    std::mutex mutex_;
    QObject* receiver_;
};

using MailboxPtr = std::shared_ptr<Mailbox>;

// A receiver's own mailbox, a member of the receiver: it closes when the receiver goes, before the
// receiver's other members do. Workers take `shared()`.
class OwnMailbox {
  public:
    explicit OwnMailbox(QObject* receiver) : mailbox_(std::make_shared<Mailbox>(receiver)) {}
    ~OwnMailbox() { mailbox_->close(); }
    OwnMailbox(const OwnMailbox&) = delete;
    OwnMailbox& operator=(const OwnMailbox&) = delete;

    const MailboxPtr& shared() const { return mailbox_; }
    Mailbox* operator->() const { return mailbox_.get(); }

  private:
    MailboxPtr mailbox_;
};

} // namespace vh
