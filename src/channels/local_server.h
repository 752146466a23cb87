#pragma once

#include "core/outcome.h"

#include <QLocalServer>
#include <QString>

namespace vh {

// A local socket's name for this program folder, the same for every start from it: a hash of the
// folder as the system names it, then suffix, where only this user can create it (private_channel_name).
QString folder_channel_name(const QString& folder, const QString& suffix);

// Listens on name with a socket only this user can open; a socket of that name left by a crashed run
// is removed first (the program folder's lock is ours). Fails with the toolkit's reason.
Outcome listen_privately(QLocalServer& server, const QString& name);

} // namespace vh
