// Black amount of a gray level for black-only output: the cmy table and the
// black curve, without the profile table or the cache.
#pragma once

#include <cstdint>

#include "color/colorcontext.h"

namespace chromexa {

inline uint8_t BlackAmount(const ColorContext& context, uint8_t gray) {
  return context.inkCurves[kCurveBlack][context.cmyTable[gray]];
}

}  // namespace chromexa
