// Search data of a parameter set: the 88-byte colour table entry that
// describes the profile, read by WC4Init when the set says it has one.
#pragma once

#include "color/colorcontext.h"
#include "color/colortable.h"
#include "common/status.h"

namespace chromexa {

inline constexpr uint16_t kSearchDataDefaultId = 1600;
inline constexpr uint16_t kSearchDataMethod2Id = 1601;
inline constexpr uint16_t kSearchDataMethod3Id = 1602;

// Fills setup->searchData when hasSearchData is 1; a missing entry gives the
// loader's status, a short entry or a record length other than 84 ERR_INVALID.
[[nodiscard]] common::Status LoadSearchData(ProfileSetup* setup, ColorTableReader* reader);

}  // namespace chromexa
