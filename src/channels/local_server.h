#pragma once

#include "core/outcome.h"

#include <QList>
#include <QLocalServer>
#include <QPointer>
#include <QString>

#include <functional>

namespace vh {

// A local socket's name for this program folder, the same for every start from it: a hash of the
// folder as the system names it, then suffix, where only this user can create it (private_channel_name).
QString folder_channel_name(const QString& folder, const QString& suffix);

// Listens on name with a socket only this user can open; a socket of that name left by a crashed run
// is removed first (the program folder's lock is ours). Fails with the toolkit's reason.
Outcome listen_privately(QLocalServer& server, const QString& name);

// Takes a server's new connections and hands each to serve, with limits against a flood: at most
// MAX_WAITING connections wait for their request at once (a new one closes the oldest: a real request
// comes as soon as its connection), and one whose request has not come within REQUEST_MS is closed.
// The channel calls served() once a request has come.
class ConnectionLimit : public QObject {
    Q_OBJECT

  public:
    inline static constexpr int MAX_WAITING = 32;
    inline static constexpr int REQUEST_MS = 3000;

    ConnectionLimit(QLocalServer& server, std::function<void(QLocalSocket*)> serve);
    void served(QLocalSocket* socket);

  private:
    QList<QPointer<QLocalSocket>> waiting_; // oldest first
};

} // namespace vh
