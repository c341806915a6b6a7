// Line work of the joint two-component error diffusion: the band routine that
// runs both members over the union of their ranges, and the line kernels (one
// template over bit depth and scan direction).
#include "halftone/methods/pairkernel.h"

#include <algorithm>
#include <cstddef>

#include "halftone/methods/errorslots.h"
#include "halftone/methods/kernelpick.h"
#include "halftone/methods/quantiser.h"
#include "halftone/methods/runpacker.h"

namespace dotrune::pairdiffusion {
namespace {

using common::ERR_INVALID;
using common::ERR_NOMEMORY;
using common::kOk;
using common::Status;

// One member's tables and running values during a line.
struct MemberRun {
  const uint8_t* input;
  ptrdiff_t step;
  int16_t* slot;  // slot[x] is the slot of pixel x
  const uint16_t* curve;
  const uint8_t (*weightSets)[4];
  const uint8_t* levelMap;
  const int8_t* noiseRow;
  int32_t noiseWidth;
  int32_t column;
  int32_t fracBits;
  int32_t fracMask;
  int32_t extraShift;
  const int16_t* levels;  // V of output code k at levels[2 k]
  // Running values.
  int32_t carry;  // c: share for the next pixel of the line
  int32_t pending1;
  int32_t pending2;
  int32_t frac1;
  int32_t frac2;
  int32_t previous;
  const uint8_t* weights;
  int32_t error;
};

// Prepares member j for a run starting at `firstPixel`; false when a table
// block has no data.
template <bool kLeftToRight>
bool StartMember(PairDiffusionState* state, int32_t j, const PairLines& lines, int32_t firstPixel,
                 int32_t line, MemberRun* run) {
  constexpr int32_t d = kLeftToRight ? 1 : -1;
  PairMember& member = state->members[j];
  const auto* curve = static_cast<const uint16_t*>(common::MemLock(&member.curve.data));
  const auto* outputs = static_cast<const int16_t*>(common::MemLock(&member.outputs.data));
  const auto* noise = static_cast<const int8_t*>(common::MemLock(&member.noise.data));
  if (curve == nullptr || outputs == nullptr || noise == nullptr) return false;

  const int32_t width = member.noise.width;
  const int32_t height = member.noise.height;
  run->input = lines.src[j] + static_cast<ptrdiff_t>(firstPixel) * lines.srcStep[j];
  run->step = kLeftToRight ? lines.srcStep[j] : -static_cast<ptrdiff_t>(lines.srcStep[j]);
  run->slot = ErrorRow(state, j) + 2;
  run->curve = curve;
  run->weightSets = member.weights.sets;
  run->levelMap = member.levelMap;
  run->noiseRow = noise + static_cast<ptrdiff_t>(NoiseRowOfLine(line, height)) * width;
  run->noiseWidth = width;
  run->column = firstPixel % width;
  run->fracBits = member.curve.fracBits;
  run->fracMask = member.curve.fracMask;
  run->extraShift = member.extraShift;
  run->levels = outputs + 1;
  run->carry = run->slot[firstPixel - d];
  run->pending1 = 0;
  run->pending2 = 0;
  run->frac1 = 0;
  run->frac2 = 0;
  run->previous = curve[*run->input];
  run->weights = run->weightSets[0];
  run->error = 0;
  return true;
}

// Accumulates pixel x's value: returns a (whole levels) and leaves cv in *cv.
inline int32_t Accumulate(MemberRun& m, int32_t x, int32_t* in, int32_t* cv) {
  *in = *m.input;
  m.input += m.step;
  *cv = m.curve[*in];
  // Slots count in 2^-s levels; the shift brings them to the curve's unit.
  const int32_t carried = m.slot[x] + m.carry;
  const int32_t acc =
      static_cast<int32_t>(static_cast<uint32_t>(carried) << m.extraShift) + m.frac2 + *cv;
  m.frac2 = m.frac1;
  m.frac1 = acc & m.fracMask;
  return acc >> m.fracBits;
}

// Weights by ink level, then noise, threshold and level map: the member's
// axis index at pixel x.
template <bool kLeftToRight>
inline int32_t AxisIndex(MemberRun& m, int32_t value, int32_t cv, int32_t threshold) {
  m.weights = m.weightSets[std::min((m.previous + cv) >> (m.fracBits + 1), 255)];
  m.previous = cv;
  const int32_t noise = m.noiseRow[m.column];
  if constexpr (kLeftToRight) {
    if (++m.column == m.noiseWidth) m.column = 0;
  } else {
    if (--m.column < 0) m.column = m.noiseWidth - 1;
  }
  // The map already holds the clamp to B0 … Bb.
  const int32_t v =
      std::clamp(value - noise - threshold, LEVEL_MAP_LOW, LEVEL_MAP_LOW + LEVEL_MAP_SIZE - 1);
  return m.levelMap[v - LEVEL_MAP_LOW];
}

template <bool kLeftToRight>
inline void Spread(MemberRun& m, int32_t x, int32_t value, int32_t code) {
  constexpr int32_t d = kLeftToRight ? 1 : -1;
  const int32_t error = value - m.levels[2 * code];
  m.error = error;
  m.slot[x - 2 * d] = Wrap16(m.weights[3] * error + m.pending1);
  m.pending1 = Wrap16(m.weights[2] * error + m.pending2);
  m.pending2 = Wrap16(m.weights[1] * error);
  m.carry = Wrap16(m.weights[0] * error);
}

template <bool kLeftToRight>
inline void FinishMember(MemberRun& m, int32_t lastPixel) {
  constexpr int32_t d = kLeftToRight ? 1 : -1;
  // The two pixels beyond the end count as having the last pixel's error; the
  // carried share waits just past the end for a line scanned the other way.
  m.slot[lastPixel - d] = Wrap16(m.weights[3] * m.error + m.pending1);
  m.slot[lastPixel] = Wrap16((m.weights[2] + m.weights[3]) * m.error + m.pending2);
  m.slot[lastPixel + d] = Wrap16(m.carry);
}

template <int kBits, bool kLeftToRight>
Status PairDiffuse(const PairLines& lines, int32_t end, int32_t start, int32_t line,
                   PairDiffusionState* state) {
  if (end <= start) return kOk;
  const auto* thresholds = static_cast<const int8_t*>(common::MemLock(&state->thresholds.data));
  const auto* cells = static_cast<const uint8_t*>(common::MemLock(&state->grid.cells));
  if (thresholds == nullptr || cells == nullptr) return ERR_NOMEMORY;
  const int32_t firstPixel = kLeftToRight ? start : end - 1;
  const int32_t lastPixel = kLeftToRight ? end - 1 : start;
  MemberRun m[2];
  if (!StartMember<kLeftToRight>(state, 0, lines, firstPixel, line, &m[0]) ||
      !StartMember<kLeftToRight>(state, 1, lines, firstPixel, line, &m[1])) {
    return ERR_NOMEMORY;
  }
  const int32_t thresholdLast = state->thresholds.count * 256 - 1;
  const int32_t rowLength = state->grid.counts[0];
  constexpr uint32_t kCodeMask = (1u << kBits) - 1u;

  uint8_t* const outputs[2] = {lines.dst[0], lines.dst[1]};
  PackLines<kBits, kLeftToRight>(outputs, start, end - start, [&](int32_t x) -> uint32_t {
    int32_t in0 = 0;
    int32_t in1 = 0;
    int32_t cv0 = 0;
    int32_t cv1 = 0;
    const int32_t a0 = Accumulate(m[0], x, &in0, &cv0);
    const int32_t a1 = Accumulate(m[1], x, &in1, &cv1);
    // The pair's total ink picks the threshold, in member 0's unit for both.
    const int32_t threshold = thresholds[std::min((cv0 + cv1) >> m[0].fracBits, thresholdLast)];
    const int32_t i0 = AxisIndex<kLeftToRight>(m[0], a0, cv0, threshold);
    const int32_t i1 = AxisIndex<kLeftToRight>(m[1], a1, cv1, threshold);
    const uint8_t* const cell = cells + 2 * (i1 * rowLength + i0);
    // A white input byte never prints, whatever the cell says.
    const uint32_t pattern0 = in0 != 0 ? cell[0] : 0u;
    const uint32_t pattern1 = in1 != 0 ? cell[1] : 0u;
    Spread<kLeftToRight>(m[0], x, a0, static_cast<int32_t>(pattern0 & kCodeMask));
    Spread<kLeftToRight>(m[1], x, a1, static_cast<int32_t>(pattern1 & kCodeMask));
    return pattern0 | (pattern1 << 8);
  });
  FinishMember<kLeftToRight>(m[0], lastPixel);
  FinishMember<kLeftToRight>(m[1], lastPixel);
  return kOk;
}

}  // namespace

PairKernel SelectPairKernel(int32_t outputBits, bool leftToRight) {
  return PickKernel<PairKernel>(outputBits, leftToRight, [](auto bits, auto scan) {
    return &PairDiffuse<decltype(bits)::value, decltype(scan)::value>;
  });
}

Status BinarizePairLine(const uint8_t* const* srcs, uint8_t* const* dsts, int32_t* ends,
                        int32_t* starts, int32_t line, int16_t srcStep, common::MemBlock* state) {
  void* const block = state == nullptr ? nullptr : common::MemLock(state);
  if (block == nullptr) return ERR_NOMEMORY;
  // A secondary's block holds only its role.
  if (*static_cast<const int32_t*>(block) != ROLE_PRIMARY) return kOk;
  auto* pair = static_cast<PairDiffusionState*>(block);
  if (srcStep < 1) return ERR_INVALID;

  static constexpr uint8_t kWhite = 0;
  PairLines lines{};
  bool present[2] = {false, false};
  int32_t lo = pair->maxPixels + 1;
  int32_t hi = -1;
  for (int32_t j = 0; j < 2; ++j) {
    const int32_t c = pair->members[j].component;
    if (srcs[c] == nullptr) {
      if (dsts[c] != nullptr || starts[c] != ends[c]) return ERR_INVALID;
    } else if (dsts[c] == nullptr || ends[c] < starts[c] || starts[c] < 0 ||
               ends[c] > pair->maxPixels) {
      return ERR_INVALID;
    }
    present[j] = srcs[c] != nullptr;
    // An absent member is diffused as white input and its line is not written.
    lines.src[j] = present[j] ? srcs[c] : &kWhite;
    lines.srcStep[j] = present[j] ? srcStep : 0;
    lines.dst[j] = present[j] ? dsts[c] : nullptr;
    if (starts[c] != ends[c]) {
      lo = std::min(lo, starts[c]);
      hi = std::max(hi, ends[c]);
    }
  }

  const auto* pattern = static_cast<const uint8_t*>(common::MemLock(&pair->directionPattern));
  if (pattern == nullptr || pair->directionPeriod <= 0) return ERR_NOMEMORY;
  const int32_t period = pair->directionPeriod;
  const bool leftToRight = pattern[((line % period) + period) % period] != 0;
  const PairKernel kernel = leftToRight ? pair->kernelLeftToRight : pair->kernelRightToLeft;
  if (kernel == nullptr) return ERR_INVALID;

  if (!KeepsErrorSlots(line, pair->lastLine, pair->lineWrap)) {
    std::fill_n(ErrorRow(pair, 0), 2 * (pair->maxPixels + 4), int16_t{0});
  }
  pair->lastLine = line;
  pair->srcStep = srcStep;
  if (hi - lo <= 0) return kOk;

  RETURN_IF_ERROR(kernel(lines, hi, lo, line, pair));
  for (int32_t j = 0; j < 2; ++j) {
    if (!present[j]) continue;
    const int32_t c = pair->members[j].component;
    starts[c] = lo;
    ends[c] = hi;
  }
  return kOk;
}

}  // namespace dotrune::pairdiffusion
