#pragma once

namespace vh {

// The project's version, from CMake.
inline constexpr const char* VERSION = VARNHOLT_VERSION;

} // namespace vh
