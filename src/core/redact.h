#pragma once

#include <QString>

namespace vh {

// Replaces the password of every URL in the text ("http://user:secret@host") by "***", so that
// credentials never reach the log file or the screen.
QString mask_password(const QString& text);

} // namespace vh
