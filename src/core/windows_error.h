#pragma once

#include <QString>

namespace vh {

// The system's text for a Windows error code, in the user's language, with its number.
QString windows_error_text(unsigned long code);

} // namespace vh
