// Bit-packed output lines: pixel x of a b-bit line occupies the b bits that
// start x × b bits after the most significant bit of byte 0.
#pragma once

#include <cstdint>

namespace dotrune {

// Sets pixels x ... x + count - 1 of `line` to 0, keeping every other bit.
void ClearPixels(uint8_t* line, int32_t x, int32_t count, int32_t bitsPerPixel);

// Stores the bits of `value` selected by `mask` into *byte, keeping the rest;
// a full mask stores the byte whole.
inline void MergeByte(uint8_t* byte, uint8_t value, uint8_t mask) {
  *byte = mask == 0xFFu ? value : static_cast<uint8_t>((*byte & ~mask) | (value & mask));
}

}  // namespace dotrune
