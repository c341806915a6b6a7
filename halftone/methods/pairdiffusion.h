// Joint two-component error diffusion: the state the set-up builds for a pair
// of components and the line kernels that read it (the descriptor is
// kJointDiffusion).
#pragma once

#include <cstdint>

#include "common/memblock.h"
#include "common/status.h"
#include "halftone/methoddescriptor.h"
#include "halftone/methodparams.h"
#include "halftone/methods/quantiser.h"

namespace dotrune {

namespace pairdiffusion {

inline constexpr int32_t ROLE_PRIMARY = 0;
inline constexpr int32_t ROLE_SECONDARY = 1;
// Values the kernels look at run from -128 to 383 (level map entry v + 128).
inline constexpr int32_t LEVEL_MAP_LOW = -128;
inline constexpr int32_t LEVEL_MAP_SIZE = 512;
inline constexpr int32_t MAX_GRID_AXES = 8;

struct PairDiffusionState;

// Both members' input and output lines of one call, indexed by member (not by
// component). An absent member reads a white pixel (step 0) and has no output.
struct PairLines {
  const uint8_t* src[2];
  int32_t srcStep[2];
  uint8_t* dst[2];
};

// Processes pixels start … end − 1 of both members; 0 or ERR_NOMEMORY.
using PairKernel = common::Status (*)(const PairLines& lines, int32_t end, int32_t start,
                                      int32_t line, PairDiffusionState* state);

struct ThresholdTable {
  int32_t count;          // groups of 256; the method needs 2
  common::MemBlock data;  // count × 256 signed bytes, by summed ink level
};

struct BinGrid {
  int32_t axes;
  uint8_t counts[MAX_GRID_AXES];
  common::MemBlock axisPoints[MAX_GRID_AXES];  // signed 16-bit points of each axis
  common::MemBlock cells;                      // axes bytes per cell
};

struct WeightTable {
  int32_t shift;         // s: the weights of a set sum to 2^s
  uint8_t sets[256][4];  // per ink level: next, below, below-back, below-two-back
};

struct OutputValues {
  int32_t count;          // b output codes
  common::MemBlock data;  // B0, V0, B1, V1, …, V(b−1), Bb (signed 16-bit)
};

struct CurveTable {
  int32_t fracBits;       // e
  int32_t fracMask;       // 2^e − 1
  int32_t entries;        // 256
  common::MemBlock data;  // ink level of each input byte, in units of 2^−e levels
};

struct PairMember {
  int32_t component;
  // Signed bytes; tiles read with 16-bit elements are clamped to them at set-up.
  NoiseTile noise;
  WeightTable weights;
  OutputValues outputs;
  CurveTable curve;
  // Axis index of each value −128 … 383; values outside B0 … Bb map as B0 or Bb.
  uint8_t levelMap[LEVEL_MAP_SIZE];
  int32_t extraShift;  // fracBits − shift
};

struct PairDiffusionState {
  int32_t role;  // ROLE_PRIMARY; a secondary's block holds only its role
  PairKernel kernelRightToLeft;
  PairKernel kernelLeftToRight;
  int32_t maxPixels;
  int32_t lineWrap;
  int32_t lastLine;
  int32_t srcStep;
  int32_t directionPeriod;
  common::MemBlock directionPattern;  // directionPeriod bytes, 0 = right to left
  ThresholdTable thresholds;
  BinGrid grid;
  PairMember members[2];
  // Followed by int16_t errorRows[2][maxPixels + 4]; the slot of pixel x is x + 2.
};

inline int16_t* ErrorRow(PairDiffusionState* state, int32_t member) {
  return reinterpret_cast<int16_t*>(state + 1) + member * (state->maxPixels + 4);
}

// Group routines (see the frame's descriptor slots). The member list in the
// component's table decides whether `component` is the primary (it gets the
// whole state) or the secondary (a marker).
[[nodiscard]] common::Status InitPair(int32_t component, const CommonParams* common,
                                      const ComponentParams* components, common::MemBlock* state);
common::Status ReleasePair(common::MemBlock* state);

}  // namespace pairdiffusion

extern const MethodDescriptor kJointDiffusion;

}  // namespace dotrune
