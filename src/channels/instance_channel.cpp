#include "instance_channel.h"

#include "channel_peer.h"
#include "core/log.h"
#include "foreground.h"
#include "local_server.h"

#include <QLocalSocket>

namespace vh {

namespace {

const QByteArray KNOCK = "premier-plan\n";
const QByteArray ANSWER = "ok\n";
constexpr int KNOCK_MS = 3000;

QString window_channel(const QString& folder) {
    return folder_channel_name(folder, QStringLiteral("fenetre"));
}

} // namespace

InstanceChannel::InstanceChannel(QObject* parent, const QString& program_folder) : QObject(parent) {
    if (const Outcome listening = listen_privately(server_, window_channel(program_folder));
        !listening.ok()) {
        log.warning(QStringLiteral("Un second demarrage ne pourra pas ramener cette fenetre (%1)")
                        .arg(listening.error()));
        return;
    }
    // Owned by the server; a knock is one short line, so a connection is served as it reads it.
    new ConnectionLimit(server_, [this](QLocalSocket* socket) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() < KNOCK.size()) return;
            if (socket->read(KNOCK.size()) == KNOCK && peer_is_this_user(*socket)) {
                socket->write(ANSWER);
                emit knocked();
            }
            socket->disconnectFromServer();
        });
    });
}

bool bring_running_window_forward(const QString& program_folder) {
    QLocalSocket socket;
    socket.connectToServer(window_channel(program_folder));
    // A channel of another account under that name makes no start give way.
    if (!socket.waitForConnected(KNOCK_MS) || !peer_is_this_user(socket)) return false;
    allow_other_window_forward();
    socket.write(KNOCK);
    QByteArray answer;
    while (answer.size() < ANSWER.size() && socket.waitForReadyRead(KNOCK_MS))
        answer += socket.readAll();
    return answer.startsWith(ANSWER);
}

} // namespace vh
