// The pixel layouts a band call may name: bytes per input pixel and the byte
// offset of each component inside a pixel.
#pragma once

#include <cstdint>

#include "halftone/methodparams.h"

namespace dotrune {

inline constexpr int32_t LAYOUT_PLANAR_CODE =
    128;  // one buffer of one byte per pixel per component

struct PixelLayout {
  int32_t code;
  int16_t bytesPerPixel;
  int16_t componentOffset[kComponentSlots];  // -1 = component absent
};

// Row whose code equals the low 16 bits of `layoutCode`; null when none.
[[nodiscard]] const PixelLayout* FindPixelLayout(int32_t layoutCode);

}  // namespace dotrune
