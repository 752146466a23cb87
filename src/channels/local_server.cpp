/*
 * Derives channel names from a folder, opens servers on them and bounds the connections that have
 * not yet sent a request. A connection stays in waiting_ until served() is called, its time runs
 * out, a newer one displaces it or it is gone.
 */
#include "local_server.h"

#include "channel_peer.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>

namespace vh {

QString folder_channel_name(const QString& folder, const QString& suffix) {
    // Empty when the folder does not exist; the path is then hashed as given.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray hash = QCryptographicHash::hash((canonical.isEmpty() ? folder : canonical).toUtf8(),
                                                     QCryptographicHash::Sha256);
    return private_channel_name(
        QStringLiteral("varnholt-%1-%2").arg(QString::fromLatin1(hash.toHex().left(16)), suffix));
}

ConnectionLimit::ConnectionLimit(QLocalServer& server, std::function<void(QLocalSocket*)> serve)
    : QObject(&server) {
    connect(&server, &QLocalServer::newConnection, this, [this, &server, serve] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // Sockets already deleted leave null pointers, which must not count towards the limit.
            waiting_.removeIf([](const QPointer<QLocalSocket>& s) { return !s; });
            // With 32 waiting, the oldest is closed, leaving room for this one.
            while (waiting_.size() >= MAX_WAITING)
                waiting_.takeFirst()->abort();
            waiting_.append(socket);
            // The socket is the timer's context, so the timer dies with it.
            QTimer::singleShot(REQUEST_MS, socket, [this, socket] {
                if (waiting_.removeAll(socket) > 0) socket->abort();
            });
            serve(socket);
        }
    });
}

void ConnectionLimit::served(QLocalSocket* socket) {
    waiting_.removeAll(socket);
}

Outcome listen_privately(QLocalServer& server, const QString& name) {
    server.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name);
    return listen_as_first(name, [&] {
        return server.listen(name) ? Outcome::success() : Outcome::failure(server.errorString());
    });
}

} // namespace vh
