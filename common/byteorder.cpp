// Run-time byte-order test and the in-place swap used on big-endian hosts.
#include "common/byteorder.h"

#include <cstring>

namespace common {

// Finds the host's byte order from the first stored byte of a known 16-bit value, and reverses
// small groups of bytes in place.
int HostIsBigEndian() {
  const uint16_t probe = 0x1234;
  uint8_t first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 0x12 ? 1 : 0;
}

void SwapBytes(void* data, uint32_t length, uint16_t unit) {
  if (unit != 2 && unit != 4) return;
  auto* const bytes = static_cast<uint8_t*>(data);
  // Bytes after the last whole group stay as they are: length 7 with unit 4 swaps bytes 0 to 3.
  const uint32_t groups = length / unit;
  for (uint32_t g = 0; g < groups; ++g) {
    uint8_t* const p = bytes + static_cast<uint64_t>(g) * unit;
    for (uint32_t i = 0, j = unit - 1u; i < j; ++i, --j) {
      const uint8_t t = p[i];
      p[i] = p[j];
      p[j] = t;
    }
  }
}

}  // namespace common
