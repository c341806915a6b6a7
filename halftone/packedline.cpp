// Clearing pixel ranges of bit-packed lines.
#include "halftone/packedline.h"

#include <cstring>

namespace dotrune {

void ClearPixels(uint8_t* line, int32_t x, int32_t count, int32_t bitsPerPixel) {
  if (line == nullptr || x < 0 || count <= 0 || bitsPerPixel <= 0 || bitsPerPixel > 8) return;
  const int64_t first = static_cast<int64_t>(x) * bitsPerPixel;
  int64_t bits = static_cast<int64_t>(count) * bitsPerPixel;
  uint8_t* byte = line + first / 8;
  const int32_t offset = static_cast<int32_t>(first % 8);
  if (offset != 0) {
    // Keep the high `offset` bits, and the low bits after the range when it
    // ends inside this byte.
    const int32_t room = 8 - offset;
    uint32_t keep = (0xFFu << room) & 0xFFu;
    if (room >= bits) {
      keep |= (1u << (room - bits)) - 1u;
      *byte = static_cast<uint8_t>(*byte & keep);
      return;
    }
    *byte = static_cast<uint8_t>(*byte & keep);
    bits -= room;
    ++byte;
  }
  std::memset(byte, 0, static_cast<size_t>(bits / 8));
  byte += bits / 8;
  const int32_t rest = static_cast<int32_t>(bits % 8);
  if (rest != 0) *byte = static_cast<uint8_t>(*byte & (0xFFu >> rest));
}

}  // namespace dotrune
