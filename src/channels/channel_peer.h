#pragma once

#include <QString>

class QLocalSocket;

namespace vh {

// Who may be at either end of the program's local channels (platform half).

// The full name of a channel that only this user can create: a socket in the user's own runtime folder
// (no other account can enter it) on POSIX; a pipe name on Windows, where the first instance decides.
QString private_channel_name(const QString& name);

// Whether the process at the other end of a connected local socket runs as this user: a channel of
// another account never gets a secret, and never makes a start give way.
bool peer_is_this_user(const QLocalSocket& socket);

} // namespace vh
