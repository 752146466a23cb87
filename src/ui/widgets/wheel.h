#pragma once

namespace vh {

// Scroll units for one wheel event: delta / 120 truncated toward zero, sign reversed. The rest is
// carried to the next event, so that small high-resolution deltas add up to a notch.
inline int wheel_steps(int& remainder, int delta) {
    const int total = remainder + delta;
    remainder = total % 120;
    return -(total / 120);
}

} // namespace vh
