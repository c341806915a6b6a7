// The ink separation every conversion applies: RGB levels through the cmy
// table, black taken out as the least of the three, each ink through its
// curve; the printed RGB recomposed from inks and black; and a gray level's
// black amount for black-only output.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "color/colorcontext.h"

namespace chromexa {

// The cmy table and the four ink curves, wherever the caller keeps them.
struct InkCurves {
  const uint8_t* cmy;
  const uint8_t* cyan;
  const uint8_t* magenta;
  const uint8_t* yellow;
  const uint8_t* black;
};

inline InkCurves InkCurvesOf(const ColorContext& context) {
  return {context.cmyTable, context.inkCurves[kCurveCyan], context.inkCurves[kCurveMagenta],
          context.inkCurves[kCurveYellow], context.inkCurves[kCurveBlack]};
}

// Ink amounts of one colour after the curves.
struct InkAmounts {
  int32_t cyan;
  int32_t magenta;
  int32_t yellow;
  int32_t black;
};

inline InkAmounts SeparateInks(const InkCurves& curves, uint32_t red, uint32_t green,
                               uint32_t blue) {
  const int32_t c = curves.cmy[red];
  const int32_t m = curves.cmy[green];
  const int32_t y = curves.cmy[blue];
  const int32_t k = std::min(c, std::min(m, y));
  return {curves.cyan[c - k], curves.magenta[m - k], curves.yellow[y - k], curves.black[k]};
}

// One printed RGB channel from its ink amount and black.
inline uint8_t RecomposeChannel(int32_t ink, int32_t black) {
  return static_cast<uint8_t>(255 - std::min(255, ink + black));
}

// Black amounts of `count` one-byte gray pixels (src advancing by
// `srcStride`) into dst[0 … count − 1]; `flip` 255 writes the printed gray
// (255 minus the amount) instead, 0 the amount itself.
inline void GrayToBlack(const InkCurves& curves, const uint8_t* src, ptrdiff_t srcStride,
                        uint8_t* dst, uint8_t flip, int32_t count) {
  for (int32_t i = 0; i < count; ++i, src += srcStride) {
    dst[i] = static_cast<uint8_t>(curves.black[curves.cmy[*src]] ^ flip);
  }
}

}  // namespace chromexa
