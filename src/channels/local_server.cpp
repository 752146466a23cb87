#include "local_server.h"

#include "channel_peer.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace vh {

QString folder_channel_name(const QString& folder, const QString& suffix) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray hash = QCryptographicHash::hash((canonical.isEmpty() ? folder : canonical).toUtf8(),
                                                     QCryptographicHash::Sha256);
    return private_channel_name(
        QStringLiteral("varnholt-%1-%2").arg(QString::fromLatin1(hash.toHex().left(16)), suffix));
}

Outcome listen_privately(QLocalServer& server, const QString& name) {
    server.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name);
    if (!server.listen(name)) return Outcome::failure(server.errorString());
    return Outcome::success();
}

} // namespace vh
