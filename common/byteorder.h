// Byte-order helpers: the host's order decided at run time, in-place swaps,
// and explicit little-endian loads for file data.
#pragma once

#include <cstdint>

namespace common {

// 1 exactly when the 16-bit value 0x1234 is stored with 0x12 first.
[[nodiscard]] int HostIsBigEndian();

// Reverses each 2- or 4-byte group of `length` bytes; other units do nothing.
void SwapBytes(void* data, uint32_t length, uint16_t unit);

inline uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t LoadLE16s(const uint8_t* p) { return static_cast<int16_t>(LoadLE16(p)); }
inline uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t LoadLE32s(const uint8_t* p) { return static_cast<int32_t>(LoadLE32(p)); }
inline void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace common
