// Error diffusion with per-level weights, thresholds and noise: the method's
// state block and its kernels (the descriptor is kLevelWeightsDiffusion).
#pragma once

#include <cstdint>

#include "common/memblock.h"
#include "common/status.h"
#include "halftone/methoddescriptor.h"

namespace dotrune {

namespace leveldiffusion {

struct LevelDiffusionState;

// One line run: pixels dstStart … dstStart + count − 1, `src` at pixel dstStart.
using LevelKernel = void (*)(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                             int32_t line, int32_t srcStep, LevelDiffusionState* state);

// Quantiser entry: the code replicated over every field of a byte, and the ink
// level (whole levels) the code prints.
struct OutputEntry {
  uint8_t pattern;
  int16_t value;
};

// Per ink level: threshold offset and the four weights (next pixel, below,
// below and one back, below and two back; "back" against the scan direction).
struct LevelWeights {
  int8_t threshold;
  uint8_t w[4];
};

// Noise tile of width × height signed bytes, row-major.
struct NoiseTile {
  int32_t width;
  int32_t height;
  common::MemBlock data;
};

inline constexpr int32_t LEVEL_TABLE_SIZE = 1024;
// Indexes from this one up stand for negative values (index − 1024).
inline constexpr int32_t LEVEL_TABLE_NEGATIVE = 640;

struct LevelDiffusionState {
  LevelKernel kernelRightToLeft;  // even lines
  LevelKernel kernelLeftToRight;  // odd lines
  int32_t slotCount;              // maxPixels + 4
  int32_t lineWrap;
  int32_t lastLine;
  int32_t toneCurve[256];  // input byte -> ink level in units of 2^-shift levels
  NoiseTile noise;
  OutputEntry levelTable[LEVEL_TABLE_SIZE];
  int16_t shift;     // s: the weights of a set sum to 2^s
  int16_t fracMask;  // 2^s - 1
  LevelWeights levelWeights[256];
  // Followed by int16_t errorSlots[slotCount]; the slot of pixel x is x + 2.
};

inline int16_t* ErrorSlots(LevelDiffusionState* state) {
  return reinterpret_cast<int16_t*>(state + 1);
}

// Builds the quantiser for `outputBits` fields and `levels` evenly spaced
// levels (levels >= 2), or the double-width table A (`flagBit0`) or B.
void BuildUniformLevelTable(OutputEntry* table, int32_t outputBits, int32_t levels);
void BuildDoubleWidthLevelTable(OutputEntry* table, bool flagBit0);

// The kernel of `outputBits` (1, 2, 4) and direction, or null.
[[nodiscard]] LevelKernel SelectLevelKernel(int32_t outputBits, bool rightToLeft);

}  // namespace leveldiffusion

extern const MethodDescriptor kLevelWeightsDiffusion;

}  // namespace dotrune
