// Profile queries: the search data and profile name of the job's colour
// profile, from the search data entry or from the parameter set.
#pragma once

#include <cstdint>

#include "color/colorcontext.h"

namespace chromexa {

inline constexpr uint32_t kSearchResultSize = 8;

// Each returns the profile tag (its 4 bytes as a little-endian word). The
// "FromSet" forms always answer from the parameter set; the others use the
// search data entry when the set has one. Null arguments answer 0.
uint32_t GetSearchData(const ColorContext* context, uint8_t* result);
uint32_t GetSearchDataFromSet(const ColorContext* context, uint8_t* result);
uint32_t GetProfileName(const ColorContext* context, char* name);
uint32_t GetProfileNameFromSet(const ColorContext* context, char* name);

}  // namespace chromexa
