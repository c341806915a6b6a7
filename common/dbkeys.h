// The keys of a parameter database file and the sub-key numbering of its
// parameter set tables; read by the libraries, written and checked by the tools.
#pragma once

#include <cstdint>

namespace common {

// Keys in use; each is also the offset of the header word locating its directory.
inline constexpr uint32_t KEY_PARAMSET = 8;
inline constexpr uint32_t KEY_COLOR = 16;
inline constexpr uint32_t KEY_HALFTONE = 20;

// A model's parameter set table is stored under sub-key model + 1000.
inline constexpr uint32_t kModelSubKeyBase = 1000;

}  // namespace common
