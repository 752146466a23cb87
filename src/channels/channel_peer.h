#pragma once

#include "core/outcome.h"

#include <QString>

#include <functional>

class QLocalSocket;

namespace vh {

// Who may be at either end of the program's local channels (platform half).

// The full name of a channel that only this user can create: a socket in the user's own runtime folder
// (no other account can enter it) on POSIX; a pipe name on Windows, where the first instance decides.
QString private_channel_name(const QString& name);

// Whether the process at the other end of a connected local socket runs as this user: a channel of
// another account never gets a secret, and never makes a start give way.
bool peer_is_this_user(const QLocalSocket& socket);

// The process id of the server a connected client socket reaches; 0 when it cannot be told.
qint64 server_process_id(const QLocalSocket& socket);

// In the password helper: the process whose question this is, its parent's parent (git's remote helper
// or git credential asks for git, or for git-lfs): a process that asks again after its password went was
// refused. Its parent where the grandparent cannot be told; 0 when neither can.
qint64 asking_process();

// Runs listen (a QLocalServer's listen on name) only where the name is this program's: on Windows the
// pipe's first instance is made first, and a name another session made first is refused (Qt makes its
// pipes without FILE_FLAG_FIRST_PIPE_INSTANCE, so an access list of its own would be on someone else's
// pipe). Elsewhere the private folder is enough.
Outcome listen_as_first(const QString& name, const std::function<Outcome()>& listen);

} // namespace vh
