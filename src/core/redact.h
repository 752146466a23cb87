#pragma once

#include <QString>

namespace vh {

// Masks the credentials of every URL in the text, so that they never reach the log file or the
// screen: a password ("http://user:secret@host" gives "user:***@"), and a token given as the user
// name of an http(s) URL ("https://TOKEN@host" gives "***@").
QString mask_password(const QString& text);

} // namespace vh
