// The run of pixels a conversion call processes, from its width, start and
// end-skip arguments.
#pragma once

#include <cstddef>
#include <cstdint>

namespace chromexa {

struct PixelRun {
  int32_t first;  // index of the first pixel converted
  int32_t count;  // pixels converted; zero or fewer: none
};

// Pixels start .. width - endSkip - 1. A negative start or end skip gives an
// empty run, so nothing before pixel 0 is touched; the count is taken in 32
// bits so that large skips cannot wrap round to a positive count.
constexpr PixelRun RunOf(int16_t width, int16_t start, int16_t endSkip) {
  if (start < 0 || endSkip < 0) return {0, 0};
  return {start, static_cast<int32_t>(width) - endSkip - start};
}

// Address of pixel `index` of a run that starts at `base`.
inline const uint8_t* PixelAt(const uint8_t* base, int32_t index, ptrdiff_t stride) {
  return base + static_cast<ptrdiff_t>(index) * stride;
}
inline uint8_t* PixelAt(uint8_t* base, int32_t index, ptrdiff_t stride) {
  return base + static_cast<ptrdiff_t>(index) * stride;
}

}  // namespace chromexa
