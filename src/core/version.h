#pragma once

namespace vh {

inline constexpr const char* VERSION = "0.2";

} // namespace vh
