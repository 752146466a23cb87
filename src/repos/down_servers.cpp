/*
 * Keeps one mutex-guarded list, keyed by server_key, that report fills, failure searches and down
 * copies out.
 */
#include "down_servers.h"

#include "core/remote_url.h"
#include "explain.h"

namespace vh {

std::optional<QString> DownServers::failure(const QString& url) {
    const QString key = RemoteUrl::read(url).server_key();
    if (key.isEmpty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    for (auto& [server, down] : down_)
        if (server == key) {
            // The lookup itself counts, so asking twice for one repository counts it twice.
            ++down.unasked;
            return down.failure;
        }
    return std::nullopt;
}

void DownServers::report(const QString& url, const QString& git_text, const QString& failure) {
    const RemoteUrl remote = RemoteUrl::read(url);
    const QString key = remote.server_key();
    if (key.isEmpty() || !server_unreachable(git_text)) return;
    std::lock_guard lock(mutex_);
    // Threads already asking this server may report it too: a second entry would list it twice,
    // and replacing the first would reset unasked.
    for (const auto& [server, down] : down_)
        if (server == key) return;
    down_.append({key, Down{remote.host_shown(), failure, 0}});
}

QList<DownServers::Down> DownServers::down() const {
    std::lock_guard lock(mutex_);
    QList<Down> list;
    for (const auto& [server, down] : down_)
        list << down;
    // A copy, so the caller reads it without the lock.
    return list;
}

} // namespace vh
