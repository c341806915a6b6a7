// Colour correction: RGB pixels through the input gamma curve and the
// matching table (slot 1) with its colour cache, in place or into a copy.
#pragma once

#include <cstdint>

#include "color/colorcontext.h"
#include "common/status.h"

namespace chromexa {

// Pixels start ... width - endSkip - 1 of a row in `format`; source and
// destination may be the same buffer. Unsupported formats and empty runs do
// nothing; a context without a matching table copies the colours unchanged.
[[nodiscard]] common::Status CorrectBitmap(ColorContext* context, uint32_t format,
                                           const uint8_t* source, uint8_t* destination,
                                           int16_t width, int16_t start, int16_t endSkip);
// One packed colour: type 2 (red in bits 0-7) or 5 (blue in bits 0-7).
[[nodiscard]] common::Status CorrectPixel(ColorContext* context, uint32_t type, uint32_t value,
                                          uint32_t* result);

}  // namespace chromexa
