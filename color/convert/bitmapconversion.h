// Bitmap and pixel conversion: runs of chunky RGB or gray pixels into chunky
// ink pixels, RGB pixels showing the printed colour or black amounts, and
// single packed colours.
#pragma once

#include <cstdint>

#include "color/colorcontext.h"
#include "common/status.h"

namespace chromexa {

// 0, or ERR_INVALID for an output format without conversion, a lookup the
// context's tables cannot serve, or a null argument. A source format the
// output does not handle, or an empty run, writes nothing and gives 0.
// `source` and `output` may be the same buffer when the strides are equal.
[[nodiscard]] common::Status ConvertBitmap(uint32_t sourceFormat, uint32_t outputFormat,
                                           const uint8_t* source, uint8_t* output, int16_t width,
                                           int16_t start, int16_t endSkip, int32_t sourceStride,
                                           ColorContext* context);

// One packed colour converted for the output modes that have a pixel form;
// ERR_INVALID (result untouched) when the format does not belong to the mode.
[[nodiscard]] common::Status ConvertPixel(uint32_t outputFormat, uint32_t color, uint32_t* result,
                                          ColorContext* context);

}  // namespace chromexa
