// Error diffusion with per-level weights, thresholds and noise: the method's
// state block and its descriptor (the kernels are in levelkernel.h).
#pragma once

#include <cstdint>

#include "common/memblock.h"
#include "common/status.h"
#include "halftone/methoddescriptor.h"
#include "halftone/methods/errorslots.h"
#include "halftone/methods/quantiser.h"

namespace dotrune {

namespace leveldiffusion {

struct LevelDiffusionState;
using LevelKernel = SlotRowKernel<LevelDiffusionState>;

using dotrune::ErrorSlots;
using dotrune::NoiseTile;
using dotrune::OutputEntry;  // the level is in whole levels

// Per ink level: threshold offset and the four weights (next pixel, below,
// below and one back, below and two back; "back" against the scan direction).
struct LevelWeights {
  int8_t threshold;
  uint8_t w[4];
};

inline constexpr int32_t LEVEL_TABLE_SIZE = 1024;
// Indexes from this one up stand for negative values (index − 1024).
inline constexpr int32_t LEVEL_TABLE_NEGATIVE = 640;

// `slotCount` 16-bit error slots follow the record in the same block (ErrorSlots).
// Even lines are scanned right to left, odd lines left to right.
struct LevelDiffusionState : SlotRowHeader<LevelDiffusionState> {
  int32_t toneCurve[256];  // input byte -> ink level in units of 2^-shift levels
  NoiseTile noise;         // signed bytes
  OutputEntry levelTable[LEVEL_TABLE_SIZE];
  int16_t shift;     // s: the weights of a set sum to 2^s
  int16_t fracMask;  // 2^s - 1
  LevelWeights levelWeights[256];
};

}  // namespace leveldiffusion

extern const MethodDescriptor kLevelWeightsDiffusion;

}  // namespace dotrune
