#include "channel_peer.h"

#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>

#include <optional>

#include <sys/socket.h>
#include <unistd.h>

namespace vh {

QString private_channel_name(const QString& name) {
    // Qt makes the runtime folder the user's own, mode 0700, or gives none (another account's).
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without that folder the user id keeps the accounts' names apart: "x" becomes "x-1000" for
    // user 1000.
    if (runtime.isEmpty()) return QStringLiteral("%1-%2").arg(name).arg(::getuid());
    return runtime + u'/' + name;
}

namespace {

std::optional<ucred> peer_of(const QLocalSocket& socket) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return std::nullopt;
    return peer;
}

} // namespace

bool peer_is_this_user(const QLocalSocket& socket) {
    const std::optional<ucred> peer = peer_of(socket);
    return peer && peer->uid == ::getuid();
}

qint64 server_process_id(const QLocalSocket& socket) {
    const std::optional<ucred> peer = peer_of(socket);
    return peer ? peer->pid : 0;
}

qint64 asking_process() {
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, the last ")" ends it.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(::getppid()));
    if (!stat.open(QIODevice::ReadOnly)) return ::getppid();
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : qint64(::getppid());
}

Outcome listen_as_first(const QString&, const std::function<Outcome()>& listen) {
    return listen();
}

} // namespace vh
