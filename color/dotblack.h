// Black dot control on one-bit planes: RGB dot planes become CMYK dot planes
// with black printed by the black ink alone, or a black-only job's white
// plane becomes its black plane.
#pragma once

#include <cstdint>

#include "color/colorcontext.h"
#include "common/status.h"

namespace chromexa {

// Pixels start ... width - endSkip - 1 (one bit each, most significant bit
// first). outputMode 1 inverts plane4; outputMode 4 clears plane4's row and
// separates black; any other mode is ERR_INVALID and changes nothing.
[[nodiscard]] common::Status SeparateDotBlack(const ColorContext* context, uint8_t* plane1,
                                              uint8_t* plane2, uint8_t* plane3, uint8_t* plane4,
                                              int16_t width, int16_t start, int16_t endSkip);

// Bits of byte `index` that belong to pixels start ... end - 1 (start < end).
uint8_t RunByteMask(int32_t index, int32_t start, int32_t end);

}  // namespace chromexa
