#pragma once

namespace vh {

// On Windows: the console code page becomes UTF-8 ("chcp 65001"), run without a window, its result
// ignored. Elsewhere nothing.
void set_console_utf8();

} // namespace vh
