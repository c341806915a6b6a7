// Black dot control, a whole byte of eight pixels at a time; the edge bytes
// of the run are masked so that bits outside it keep their values.
#include "color/dotblack.h"

#include <cstring>

namespace chromexa {
namespace {

inline uint8_t Merge(uint8_t old, uint8_t computed, uint8_t mask) {
  return static_cast<uint8_t>((old & ~mask) | (computed & mask));
}

}  // namespace

uint8_t RunByteMask(int32_t index, int32_t start, int32_t end) {
  uint32_t mask = 0xFFu;
  if (index == start >> 3) mask &= 0xFFu >> (start & 7);
  if (index == (end - 1) >> 3) mask &= (0xFFu << (7 - ((end - 1) & 7))) & 0xFFu;
  return static_cast<uint8_t>(mask);
}

common::Status SeparateDotBlack(const ColorContext* context, uint8_t* plane1, uint8_t* plane2,
                                uint8_t* plane3, uint8_t* plane4, int16_t width, int16_t start,
                                int16_t endSkip) {
  if (context == nullptr) return common::ERR_INVALID;
  const int16_t mode = context->outputMode;
  if (mode != 1 && mode != 4) return common::ERR_INVALID;
  if (plane4 == nullptr) return common::ERR_INVALID;
  if (mode == 4) {
    if (plane1 == nullptr || plane2 == nullptr || plane3 == nullptr) return common::ERR_INVALID;
    // The whole row of the black plane, whatever part of it is worked on.
    if (width > 0) std::memset(plane4, 0, static_cast<size_t>((width + 7) / 8));
  }
  const int32_t end = width - endSkip;
  // Negative skips would reach before pixel 0: treated as an empty run.
  if (start < 0 || endSkip < 0 || end <= start) return common::kOk;

  const int32_t first = start >> 3;
  const int32_t last = (end - 1) >> 3;
  for (int32_t i = first; i <= last; ++i) {
    const uint8_t mask = i == first || i == last ? RunByteMask(i, start, end) : uint8_t{0xFF};
    if (mode == 1) {
      plane4[i] = static_cast<uint8_t>(plane4[i] ^ mask);
      continue;
    }
    const uint8_t r = plane1[i];
    const uint8_t g = plane2[i];
    const uint8_t b = plane3[i];
    // Black where none of the three is set; the other inks only elsewhere.
    const auto k = static_cast<uint8_t>(~(r | g | b));
    plane1[i] = Merge(r, static_cast<uint8_t>(~(r | k)), mask);
    plane2[i] = Merge(g, static_cast<uint8_t>(~(g | k)), mask);
    plane3[i] = Merge(b, static_cast<uint8_t>(~(b | k)), mask);
    plane4[i] = Merge(plane4[i], k, mask);
  }
  return common::kOk;
}

}  // namespace chromexa
