#pragma once

namespace vh {

// Lets the window that a second start knocks at take the foreground (platform half): Windows only
// hands it to the program the user just started, which passes it on. Nothing elsewhere.
void allow_other_window_forward();

} // namespace vh
