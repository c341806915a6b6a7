// Bit-packed output lines: pixel x of a b-bit line occupies the b bits that
// start x × b bits after the most significant bit of byte 0.
#pragma once

#include <cstdint>

namespace dotrune {

// Sets pixels x ... x + count - 1 of `line` to 0, keeping every other bit.
void ClearPixels(uint8_t* line, int32_t x, int32_t count, int32_t bitsPerPixel);

}  // namespace dotrune
