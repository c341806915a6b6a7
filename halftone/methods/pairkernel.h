// Line work of the joint two-component error diffusion: the line kernels and
// the band routine that runs both members of a pair.
#pragma once

#include <cstdint>

#include "common/memblock.h"
#include "common/status.h"
#include "halftone/methods/pairdiffusion.h"

namespace dotrune::pairdiffusion {

// The kernel of `outputBits` (1, 2, 4) and scan direction, or null.
[[nodiscard]] PairKernel SelectPairKernel(int32_t outputBits, bool leftToRight);

// The group routine of one band (see the frame's descriptor slots).
[[nodiscard]] common::Status BinarizePairLine(const uint8_t* const* srcs, uint8_t* const* dsts,
                                              int32_t* ends, int32_t* starts, int32_t line,
                                              int16_t srcStep, common::MemBlock* state);

}  // namespace dotrune::pairdiffusion
