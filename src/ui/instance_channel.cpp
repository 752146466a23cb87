/*
 * Gives the running window a local socket named after its program folder, so that a second start
 * from the same folder can call it to the front. The window's side listens, answers the expected
 * greeting and emits knocked; the starting side connects, greets and returns true only once the
 * full answer is back. Both build the socket name with the same function, so they meet only when
 * they are given the same folder.
 */
#include "instance_channel.h"

#include "core/log.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalSocket>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vh {

namespace {

const QByteArray KNOCK = "premier-plan\n";
const QByteArray ANSWER = "ok\n";
constexpr int KNOCK_MS = 3000;

QString window_channel(const QString& folder) {
    return folder_channel_name(folder, QStringLiteral("fenetre"));
}

} // namespace

// The canonical path gives two spellings of one folder, or a link to it, the same name. It is
// empty for a path that does not exist, and the text as given is hashed instead. Sixteen hex
// digits, 8 bytes of the hash, keep the name short.
QString folder_channel_name(const QString& folder, const QString& suffix) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray hash = QCryptographicHash::hash((canonical.isEmpty() ? folder : canonical).toUtf8(),
                                                     QCryptographicHash::Sha256);
    return QStringLiteral("varnholt-%1-%2").arg(QString::fromLatin1(hash.toHex().left(16)), suffix);
}

InstanceChannel::InstanceChannel(QObject* parent, const QString& program_folder) : QObject(parent) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = window_channel(program_folder);
    // The program folder's lock is ours: a socket left under that name is a crashed run's.
    QLocalServer::removeServer(name);
    if (!server_.listen(name)) {
        log.warning(QStringLiteral("Un second demarrage ne pourra pas ramener cette fenetre (%1)")
                        .arg(server_.errorString()));
        return;
    }
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // The greeting may come in pieces: nothing is read until it is whole, and
                // readyRead calls again for the rest.
                if (socket->bytesAvailable() < KNOCK.size()) return;
                if (socket->read(KNOCK.size()) == KNOCK) {
                    socket->write(ANSWER);
                    emit knocked();
                }
                // The socket closes after a wrong greeting too, but without an answer. After a
                // right one, Qt sends the written answer before it closes.
                socket->disconnectFromServer();
            });
        }
    });
}

bool bring_running_window_forward(const QString& program_folder) {
    QLocalSocket socket;
    socket.connectToServer(window_channel(program_folder));
    if (!socket.waitForConnected(KNOCK_MS)) return false;
#ifdef Q_OS_WIN
    // Windows lets the program the user just started hand the foreground to the open window.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    socket.write(KNOCK);
    QByteArray answer;
    // KNOCK_MS limits each wait, not the whole loop. A timeout or a closed socket ends it with a
    // short answer, which fails the test below.
    while (answer.size() < ANSWER.size() && socket.waitForReadyRead(KNOCK_MS))
        answer += socket.readAll();
    return answer.startsWith(ANSWER);
}

} // namespace vh
