// Line kernels and quantiser tables of the per-level-weights error diffusion.
#pragma once

#include <cstdint>

#include "halftone/methods/leveldiffusion.h"

namespace dotrune::leveldiffusion {

// Builds the quantiser for `outputBits` fields and `levels` evenly spaced
// levels (levels >= 2), or the double-width table A (`leftDotOnly`) or B.
void BuildUniformLevelTable(OutputEntry* table, int32_t outputBits, int32_t levels);
void BuildDoubleWidthLevelTable(OutputEntry* table, bool leftDotOnly);

// The kernel of `outputBits` (1, 2, 4) for lines scanned right to left or
// left to right, or null.
[[nodiscard]] LevelKernel SelectLevelKernel(int32_t outputBits, bool rightToLeft);

}  // namespace dotrune::leveldiffusion
