#pragma once

#include <QList>
#include <QString>

#include <mutex>
#include <optional>

namespace vh {

// The servers that did not answer, or refused the connection, during one check or one round of the
// watch: the repositories of such a server not yet asked are not asked in that round (the next one
// asks again). Shared by the round's threads.
class DownServers {
  public:
    struct Down {
        QString server;  // as the user names it ("forge:8443")
        QString failure; // what the first repository to fail said
        int unasked = 0; // repositories not asked since
    };

    // Why the server of url is not asked any more in this round (one more repository left unasked);
    // none while it is not down.
    std::optional<QString> failure(const QString& url);
    // A repository of url's server failed with git_text: when it says the server did not answer or
    // refused the connection, the server is down for the rest of the round, with that failure.
    void report(const QString& url, const QString& git_text, const QString& failure);
    // The servers down, in the order they went down.
    QList<Down> down() const;

  private:
    mutable std::mutex mutex_;
    QList<std::pair<QString, Down>> down_; // by server_key
};

} // namespace vh
