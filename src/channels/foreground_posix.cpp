#include "foreground.h"

namespace vh {

void allow_other_window_forward() {}

} // namespace vh
