/*
 * Reduces a url to a key for its server, so that one unreachable server is recorded once for all
 * its repositories. A failed repository is reported here, and later lookups return that failure
 * instead of asking again. One mutex guards the shared list.
 */
#include "down_servers.h"

#include "core/askpass.h"
#include "explain.h"
#include "trust.h"

#include <QDir>
#include <QUrl>

namespace vh {

QString server_key(const QString& url) {
    if (remote_folder(url, QDir::rootPath())) return {}; // a folder here or on a share, file://
    if (url.contains(QLatin1String("://"))) {
        const QUrl parsed(url);
        const QString scheme = parsed.scheme().toLower();
        const int port = scheme == QLatin1String("https")  ? 443
                         : scheme == QLatin1String("http") ? 80
                         : scheme == QLatin1String("git")  ? 9418
                                                           : 22;
        // The default port is written out, so urls with and without ":443" share a key.
        return QStringLiteral("%1://%2:%3").arg(scheme, parsed.host().toLower()).arg(parsed.port(port));
    }
    // git's "[user@]host:path".
    return QStringLiteral("ssh://%1:22").arg(url.section(u':', 0, 0).section(u'@', -1).toLower());
}

std::optional<QString> DownServers::failure(const QString& url) {
    const QString key = server_key(url);
    if (key.isEmpty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    for (auto& [server, down] : down_)
        if (server == key) {
            // The lookup itself counts: call it once per repository about to be skipped.
            ++down.unasked;
            return down.failure;
        }
    return std::nullopt;
}

void DownServers::report(const QString& url, const QString& git_text, const QString& failure) {
    const QString key = server_key(url);
    if (key.isEmpty() || !server_unreachable(git_text)) return;
    std::lock_guard lock(mutex_);
    // Threads already asking this server may report it too: the first failure and its count stay.
    for (const auto& [server, down] : down_)
        if (server == key) return;
    // As the user names it: the url's host and port, or the host of git's "host:path".
    const QString shown = url.contains(QLatin1String("://")) ? server_of(url) : QUrl(key).host();
    down_.append({key, Down{shown, failure, 0}});
}

QList<DownServers::Down> DownServers::down() const {
    std::lock_guard lock(mutex_);
    QList<Down> list;
    for (const auto& [server, down] : down_)
        list << down;
    return list;
}

} // namespace vh
