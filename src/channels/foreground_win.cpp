/*
 * Grants the foreground to any process, so needs no process id.
 */
#include "foreground.h"

#include <windows.h>

namespace vh {

void allow_other_window_forward() {
    AllowSetForegroundWindow(ASFW_ANY);
}

} // namespace vh
