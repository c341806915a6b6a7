// Error diffusion with per-level weights, thresholds and noise: set-up from
// the component's "HTEDCOFTBL000" table, the band routine and release.
#include "halftone/methods/leveldiffusion.h"

#include <algorithm>
#include <cstring>

#include "halftone/methods/errorslots.h"
#include "halftone/methods/levelkernel.h"
#include "halftone/methods/weighttables.h"
#include "halftone/methodservices.h"
#include "halftone/tablecontainer.h"

namespace dotrune {
namespace leveldiffusion {
namespace {

using common::ERR_INVALID;
using common::ERR_NOMEMORY;
using common::kOk;
using common::Status;

// Weight sets of this method may sum to any power of two up to 256.
constexpr int32_t kMaxWeightSum = 256;

// Loads "HTEDCOFTBL000": noise tile, weights and thresholds per level.
Status LoadComponentTable(const uint8_t* table, LevelDiffusionState* state) {
  // Item 1 holds the noise, item 2 the weights and item 3 the thresholds; a container with more or
  // fewer than four items is refused before any item is read.
  if (table == nullptr || !ContainerIsNamed(table, "HTEDCOFTBL000") ||
      ContainerItemCount(table) != 4) {
    return ERR_INVALID;
  }
  const uint8_t* noiseTable = ItemContainer(table, 1);
  const uint8_t* weightTable = ItemContainer(table, 2);
  const uint8_t* thresholdTable = ItemContainer(table, 3);
  if (noiseTable == nullptr || weightTable == nullptr || thresholdTable == nullptr) {
    return ERR_INVALID;
  }
  weighttables::NoiseItem noise{};
  RETURN_IF_ERROR(weighttables::ReadNoise(noiseTable, false, &noise));
  weighttables::LevelWeightSets weights{};
  RETURN_IF_ERROR(weighttables::ReadWeights(weightTable, kMaxWeightSum, &weights));
  int8_t thresholds[256];
  RETURN_IF_ERROR(weighttables::ReadLevelThresholds(thresholdTable, thresholds));

  // The element count serves as the byte count because the kernel reads the tile as one signed
  // byte per cell. The state takes its own copy, so it keeps no pointer into the component table.
  const uint32_t noiseBytes = noise.values.elementCount;
  if (common::MemAlloc(noiseBytes, &state->noise.data) != kOk) return ERR_NOMEMORY;
  std::memcpy(state->noise.data.data, noise.values.data, noiseBytes);
  state->noise.width = noise.width;
  state->noise.height = noise.height;
  state->shift = static_cast<int16_t>(weights.shift);
  // The kernel splits each sum with this pair: at shift 4 the mask is 15, so a sum of 291 gives
  // level 18 and remainder 3, which is added back two pixels later.
  state->fracMask = static_cast<int16_t>((1 << weights.shift) - 1);
  for (int32_t level = 0; level < 256; ++level) {
    state->levelWeights[level].threshold = thresholds[level];
    std::memcpy(state->levelWeights[level].w, weights.sets[level], 4);
  }
  return kOk;
}

// The component table must be loaded before the curve is scaled, since the weight sum found there
// sets the shift.
Status SetUp(const MethodInitParams* params, LevelDiffusionState* state) {
  RETURN_IF_ERROR(CheckLevels(params));
  RETURN_IF_ERROR(LoadComponentTable(params->componentTable, state));

  int16_t curve[kToneCurveEntries];
  RETURN_IF_ERROR(ReadToneCurve(params, curve));
  // Widened to 32 bits because scaled ink can outgrow 16: level 255 at shift 8 is 65280.
  for (int32_t i = 0; i < kToneCurveEntries; ++i) state->toneCurve[i] = curve[i];
  // Sixteenths of a level become the weights' unit of 2^-s levels.
  RETURN_IF_ERROR(ScaleTable(state->toneCurve, state->shift));

  RETURN_IF_ERROR(StartSlotRow(params, state));

  QuantiserShape shape{};
  RETURN_IF_ERROR(ChooseQuantiser(params, &shape));
  if (shape.doubleWidth) {
    BuildDoubleWidthLevelTable(state->levelTable, shape.leftDotOnly);
  } else {
    // With four levels the outputs are 0, 85, 170 and 255, and the level changes at 43, 128 and
    // 213.
    BuildUniformLevelTable(state->levelTable, shape.bits, shape.levels);
  }
  state->kernelRightToLeft = SelectLevelKernel(shape.bits, true);
  state->kernelLeftToRight = SelectLevelKernel(shape.bits, false);
  return kOk;
}

// Even lines are scanned right to left, odd lines left to right.
LevelKernel KernelOfLine(const LevelDiffusionState* level, int32_t line) {
  // The direction must alternate from line to line: a kernel leaves its last carry one slot past
  // its end, exactly where the next line, starting from that side, picks up its first carry.
  return (line & 1) == 0 ? level->kernelRightToLeft : level->kernelLeftToRight;
}

// Each call rewrites the error slots that the next line reads, so lines depend on the order in
// which they are run.
Status BinarizeLine(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart, int32_t line,
                    int16_t srcStep, common::MemBlock* state) {
  return RunSlotRowLine<LevelDiffusionState>(
      src, dst, count, dstStart, line, srcStep, state,
      [line](const LevelDiffusionState* level) { return KernelOfLine(level, line); });
}

}  // namespace
}  // namespace leveldiffusion

const MethodDescriptor kLevelWeightsDiffusion = {
    METHOD_LINE,
    InitSlotRowMethod<leveldiffusion::LevelDiffusionState, leveldiffusion::SetUp>,
    leveldiffusion::BinarizeLine,
    ReleaseSlotRowState<leveldiffusion::LevelDiffusionState>,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace dotrune
