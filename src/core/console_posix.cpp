#include "console.h"

namespace vh {

void set_console_utf8() {}

} // namespace vh
