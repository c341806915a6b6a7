// Error diffusion with dot-history thresholds and noise: the codes of the last
// pixels printed select a threshold offset and, unless gated, add a value of a
// noise tile; shares, quantiser and thresholds are all tables built at init.
#include "halftone/methods/historydiffusion.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "halftone/methodparams.h"
#include "halftone/methods/directionpattern.h"
#include "halftone/methods/errorslots.h"
#include "halftone/methods/kernelpick.h"
#include "halftone/methods/rowpasses.h"
#include "halftone/methods/runpacker.h"
#include "halftone/methodservices.h"
#include "halftone/tablecontainer.h"

namespace dotrune {
namespace {

using common::ERR_INVALID;
using common::ERR_NOMEMORY;
using common::kOk;
using common::Status;

constexpr int32_t Clamp(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : (value > high ? high : value);
}

// One pixel of the line kernel, inlined into the packer so that its fields
// stay in registers; the tables are read at fixed offsets from `tables`.
template <int kBits, bool kLeftToRight>
struct HistoryStepper : SixteenthsRun<kLeftToRight> {
  static constexpr int kTable = kLeftToRight ? 0 : 1;

  const HistoryDiffusionState* tables;
  const int16_t* noiseRow;
  int32_t noiseWidth;
  int32_t column;  // noise column, kept in 0 … noiseWidth - 1
  const ShareEntry* share;
  uint32_t history;  // codes of the neighbouring pixels already printed, left-to-right order

  uint8_t operator()(int32_t /*x*/) {
    const int32_t input = *this->in;
    const int32_t sum = static_cast<int16_t>(tables->toneCurve[input] + this->slot[0] +
                                             this->fraction2 + this->carry);
    this->fraction2 = this->fraction1;
    this->fraction1 = sum & 15;
    const int32_t amount = sum >> 4;
    // Noise is added, and the noise counter moves, only where the gate entry
    // is 0. The mask and the candidate noise value are loaded side by side,
    // so no branch and no load waits on the gate.
    const int32_t mask = tables->noiseMask[kTable][history];
    int32_t threshold = tables->thresholds[kTable][history];
    if constexpr (kLeftToRight) {
      threshold += noiseRow[column] & mask;
      column -= mask;
      column = column == noiseWidth ? 0 : column;
    } else {
      const int32_t previous = column == 0 ? noiseWidth - 1 : column - 1;
      threshold += noiseRow[previous] & mask;
      column = mask != 0 ? previous : column;
    }
    // A white input never prints: its quantiser input is pinned to 0 (code
    // 0, level 0), so the whole amount is passed on as error.
    const bool white = input == 0;
    const int32_t level = Clamp(amount - threshold, white ? 0 : LEVEL_MIN, white ? 0 : LEVEL_MAX);
    const OutputEntry& out = tables->levelTable[level - LEVEL_MIN];
    // With the amount kept to SHARE_MIN … SHARE_MAX + 255, amount - value
    // stays inside the share table, whose ends repeat the clamped errors.
    const int32_t kept = Clamp(amount, SHARE_MIN, SHARE_MAX + 255);
    share = tables->shares + (kept - out.value - SHARE_TABLE_MIN);
    this->Spread(*share);
    if constexpr (kLeftToRight) {
      const uint32_t code = out.pattern & ((1u << kBits) - 1u);
      history = ((history << kBits) | code) & 0xFFu;
    } else {
      const uint32_t code = static_cast<uint32_t>(out.pattern) >> (8 - kBits);
      history = (history >> kBits) | (code << (8 - kBits));
    }
    return out.pattern;
  }
};

// The noise values a stretch of at most kStretch pixels can take, copied out
// of the tile's row in memory order, so that a pixel reads its value at an
// index and moves the index by its gate mask, without a wrap: left to right
// the value at the index, which then moves up when noise is added; right to
// left the value just below it, which it then moves down to.
template <bool kLeftToRight>
struct NoiseStretch {
  const int16_t* row;
  int32_t width;
  // The line's counter, in 0 … width - 1: it moves one column each time a
  // pixel adds noise (left to right after the use, right to left before it).
  int32_t column;
  int16_t values[kStretch];

  // At the start of a run of `count` pixels from dstStart on `line`.
  void Start(const HistoryDiffusionState& state, int32_t line, int32_t dstStart, int32_t count) {
    width = state.noise.width;
    row = static_cast<const int16_t*>(state.noise.data.data) +
          static_cast<ptrdiff_t>(NoiseRowOfLine(line, state.noise.height)) * width;
    column = (kLeftToRight ? dstStart : dstStart + count) % width;
  }
  // The index for a stretch of n pixels.
  ptrdiff_t Enter(int32_t n) {
    int32_t from = column;
    if constexpr (!kLeftToRight) from = ((column - n) % width + width) % width;
    for (int32_t i = 0; i < n;) {
      const int32_t chunk = n - i < width - from ? n - i : width - from;
      std::copy(row + from, row + from + chunk, values + i);
      i += chunk;
      from = 0;
    }
    return kLeftToRight ? 0 : n;
  }
  // After it, with the index where its pixels left it.
  void Leave(int32_t n, ptrdiff_t index) {
    const auto moved = static_cast<int32_t>(kLeftToRight ? index : n - index);
    column = kLeftToRight ? (column + moved) % width : ((column - moved) % width + width) % width;
  }
};

// One pixel of a one-bit line of the exact kernel, with what it carries to
// the next. The last pixel's dot is the latest value that a pixel waits for;
// the two thresholds and masks it chooses between are read, and the noise
// value, before it is known, and it picks them by mask, not by a branch:
// the dots of a photograph are close to random.
template <bool kLeftToRight>
struct DotStep {
  ptrdiff_t carry = 0;  // 7/16 share for the next pixel
  // The dots before the last pixel, as HistoryChoice indexes them; left to
  // right the low 8 bits (older dots shift out at the top, wrapping).
  size_t history = 0;
  ptrdiff_t dot = 0;    // the last pixel's dot: all ones for a dot
  ptrdiff_t noise = 0;  // index of the next noise value (NoiseStretch)

  // The pixel of input `level` and slot value `slot`, `earlier` being the
  // remainder of the pixel two back; leaves its own in `fraction`. Returns
  // the dot.
  ptrdiff_t operator()(const HistoryDiffusionState& t, const int16_t* noiseValues, uint32_t level,
                       ptrdiff_t slot, ptrdiff_t earlier, ptrdiff_t& fraction) {
    const HistoryChoice& choice =
        t.choices[kLeftToRight ? 0 : 1][kLeftToRight ? history & 0xFF : history];
    const ptrdiff_t value = noiseValues[kLeftToRight ? noise : noise - 1];
    const ptrdiff_t threshold = choice.threshold ^ (choice.thresholdFlip & dot);
    const ptrdiff_t mask = choice.mask ^ (choice.maskFlip & dot);
    noise = kLeftToRight ? noise - mask : noise + mask;
    const auto bits = static_cast<size_t>(dot);
    history = kLeftToRight ? 2 * history - bits : (history >> 1) | (bits & 0x80);
    const ptrdiff_t sum = ptrdiff_t{t.toneCurve[level]} + slot + earlier + carry;
    fraction = sum & 15;
    const ptrdiff_t amount = sum >> 4;
    const SevenPair& pair = t.sevenPairs[amount - AMOUNT_MIN];
    const ptrdiff_t blank = pair.blank;
    // A dot where amount - threshold > dotBound: the sign of the difference.
    dot = (threshold + (value & mask) - (amount - t.dotBound[level])) >> 63;
    carry = blank ^ (ptrdiff_t{pair.flip} & dot);
    return dot;
  }
};

// The one-bit kernel of a component whose curve keeps every sum inside 16
// bits: sums without the wrap, and the carry straight from the difference of
// amount and level; each pixel leaves its 7/16 share and pattern for the
// passes after its stretch.
template <bool kLeftToRight, KernelSet kSet, bool kUnitStep>
void ExactHistoryLine(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                      int32_t line, int16_t srcStep, HistoryDiffusionState* state) {
  constexpr ptrdiff_t kDir = kLeftToRight ? 1 : -1;
  int16_t* const slots = ErrorSlots(state);  // slot of pixel x: slots[x + 2]
  // Every table is read at its fixed offset from the state, so that one
  // register holds them all.
  const HistoryDiffusionState& t = *state;
  NoiseStretch<kLeftToRight> noise;
  noise.Start(t, line, dstStart, count);
  const ptrdiff_t step = srcStep;
  const int32_t end = dstStart + count;
  DotStep<kLeftToRight> dots;
  dots.carry = slots[2 + (kLeftToRight ? dstStart - 1 : end)];  // left by the last line
  ptrdiff_t even = 0;  // fractions of the last two pixels, as in the table kernels
  ptrdiff_t odd = 0;
  const uint8_t* input = kLeftToRight ? src : src + (count - 1) * step;

  // One bit, two levels: a dot where amount - threshold >= 128 (and the
  // input is not white), level 255; both candidate carries are loaded
  // before the dot is known.
  DiffuseInStretches<1, kLeftToRight, kSet>(
      dst, dstStart, count, slots, [&](int32_t c0, int32_t n, int16_t* sevens, uint8_t* patterns) {
        const int16_t* const row = slots + 2 + c0;
        const uint8_t* const in = src + (c0 - dstStart) * step;
        dots.noise = noise.Enter(n);
        const auto pixel = [&](ptrdiff_t k, ptrdiff_t& fraction) {
          uint32_t level;
          if constexpr (kUnitStep) {
            level = in[k];
          } else {
            level = *input;
            input += kDir * step;
          }
          const ptrdiff_t dot = dots(t, noise.values, level, row[k], fraction, fraction);
          sevens[k] = static_cast<int16_t>(dots.carry);
          patterns[k] = static_cast<uint8_t>(dot);
        };
        ScanStretch<kLeftToRight>(n, even, odd, pixel);
        noise.Leave(n, dots.noise);
      });
  slots[kLeftToRight ? end + 2 : dstStart + 1] = static_cast<int16_t>(dots.carry);
}

template <bool kLeftToRight, KernelSet kSet>
void ExactHistoryLineOf(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                        int32_t line, int16_t srcStep, HistoryDiffusionState* state) {
  if (srcStep == 1) {
    ExactHistoryLine<kLeftToRight, kSet, true>(src, dst, count, dstStart, line, srcStep, state);
  } else {
    ExactHistoryLine<kLeftToRight, kSet, false>(src, dst, count, dstStart, line, srcStep, state);
  }
}

// The two- and four-bit kernel of a component whose curve keeps every sum
// inside 16 bits, in the stretches of the one-bit kernel: the quantiser
// entry of the clamped amount minus threshold, then the carry straight from
// the difference of amount and level. The next threshold and noise mask
// wait only for the new code: they are read at the row of the older codes,
// shifted into place while the entry is read, plus that code.
template <int kBits, bool kLeftToRight, KernelSet kSet, bool kUnitStep>
void ExactLevelsLine(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                     int32_t line, int16_t srcStep, HistoryDiffusionState* state) {
  constexpr int kTable = kLeftToRight ? 0 : 1;
  constexpr ptrdiff_t kDir = kLeftToRight ? 1 : -1;
  constexpr size_t kLastStep = LEVEL_MAX - LEVEL_MIN;
  int16_t* const slots = ErrorSlots(state);  // slot of pixel x: slots[x + 2]
  const HistoryDiffusionState& t = *state;
  NoiseStretch<kLeftToRight> noise;
  noise.Start(t, line, dstStart, count);
  const ptrdiff_t step = srcStep;
  const int32_t end = dstStart + count;
  ptrdiff_t carry = slots[2 + (kLeftToRight ? dstStart - 1 : end)];  // left by the last line
  ptrdiff_t even = 0;  // fractions of the last two pixels, as in the table kernels
  ptrdiff_t odd = 0;
  // The history: the older codes, shifted into place, and the last pixel's.
  size_t older = 0;
  size_t code = 0;
  const HistoryGate* olders = t.gates[kTable];  // entry `older` of the gates
  const uint8_t* input = kLeftToRight ? src : src + (count - 1) * step;

  DiffuseInStretches<kBits, kLeftToRight, kSet>(
      dst, dstStart, count, slots, [&](int32_t c0, int32_t n, int16_t* sevens, uint8_t* patterns) {
        const int16_t* const row = slots + 2 + c0;
        const uint8_t* const in = src + (c0 - dstStart) * step;
        ptrdiff_t at = noise.Enter(n);
        const auto pixel = [&](ptrdiff_t k, ptrdiff_t& fraction) {
          uint32_t level;
          if constexpr (kUnitStep) {
            level = in[k];
          } else {
            level = *input;
            input += kDir * step;
          }
          // The entry's address waits only for the last pixel's code.
          const HistoryGate& gate = olders[code];
          const ptrdiff_t mask = gate.mask;
          const ptrdiff_t value = noise.values[kLeftToRight ? at : at - 1];
          at = kLeftToRight ? at - mask : at + mask;
          // A white input never prints: its threshold is out of any amount's
          // reach, so that its quantiser input clamps to LEVEL_MIN, whose
          // entry (code 0, level 0) is the entry of 0.
          const ptrdiff_t threshold = (gate.threshold + t.whiteOffset[level]) + (value & mask);
          const size_t history = older + code;
          older = kLeftToRight ? (history << kBits) & 0xFFu : history >> kBits;
          olders = Opaque(t.gates[kTable] + older);  // not folded into the next address
          const ptrdiff_t sum =
              ptrdiff_t{t.toneCurve[level]} + ptrdiff_t{row[k]} + fraction + carry;
          fraction = sum & 15;
          const ptrdiff_t amount = sum >> 4;
          // The entry of amount - threshold clamped to LEVEL_MIN … LEVEL_MAX,
          // which only sums far outside the levels leave: one unsigned
          // compare, the end they fall past found beside it.
          const ptrdiff_t d = amount - threshold;
          const auto offset = static_cast<size_t>(d - LEVEL_MIN);
          const size_t edge = ~static_cast<size_t>(d >> 63) & kLastStep;
          const LevelStep& out = t.levelSteps[kTable][offset > kLastStep ? edge : offset];
          carry = t.sevenOfDiff[amount + out.negated - DIFF_MIN];
          *Opaque(sevens + k) = static_cast<int16_t>(carry);
          patterns[k] = out.pattern;
          code = out.code;
        };
        ScanStretch<kLeftToRight>(n, even, odd, pixel);
        noise.Leave(n, at);
      });
  slots[kLeftToRight ? end + 2 : dstStart + 1] = static_cast<int16_t>(carry);
}

template <int kBits, bool kLeftToRight, KernelSet kSet>
void ExactLevelsLineOf(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                       int32_t line, int16_t srcStep, HistoryDiffusionState* state) {
  if (srcStep == 1) {
    ExactLevelsLine<kBits, kLeftToRight, kSet, true>(src, dst, count, dstStart, line, srcStep,
                                                     state);
  } else {
    ExactLevelsLine<kBits, kLeftToRight, kSet, false>(src, dst, count, dstStart, line, srcStep,
                                                      state);
  }
}

// The noise column counter of a lane of the pair kernel, as NoiseColumns
// counts it, kept as an address inside the tile's row.
template <bool kLeftToRight>
struct NoiseCursor {
  const int16_t* at;
  const int16_t* start;
  const int16_t* end;

  int32_t Take(int32_t mask) {
    if constexpr (kLeftToRight) {
      const int32_t value = *at & mask;
      at -= mask;
      at = at == end ? start : at;
      return value;
    } else {
      const int16_t* const previous = at == start ? end - 1 : at - 1;
      at = mask != 0 ? previous : at;
      return *previous & mask;
    }
  }
};

// Two components' one-bit lines of the exact kernel in one pass (same
// direction, start and count): their chains alternate pixel by pixel, so
// that their latencies overlap, each pixel as ExactHistoryLine takes it.
// Everything is indexed by the pixel's position x and every table read at
// its offset from the lane's state. kStep: bytes between input pixels, 0 for
// any.
template <bool kLeftToRight, KernelSet kSet, int kStep>
void ExactHistoryPair(const LineRun& a, const LineRun& b, int32_t line, int16_t srcStep,
                      HistoryDiffusionState* first, HistoryDiffusionState* second) {
  constexpr int kTable = kLeftToRight ? 0 : 1;
  const ptrdiff_t step = kStep != 0 ? kStep : srcStep;
  const int32_t dstStart = a.dstStart;
  const int32_t end = dstStart + a.count;
  HistoryDiffusionState* const states[2] = {first, second};
  int16_t* const slots[2] = {ErrorSlots(first), ErrorSlots(second)};
  uint8_t* const dsts[2] = {a.dst, b.dst};
  const uint8_t* const inputs[2] = {a.src - dstStart * step, b.src - dstStart * step};
  ptrdiff_t carry[2];
  ptrdiff_t history[2] = {0, 0};
  NoiseCursor<kLeftToRight> noise[2];
  for (int l = 0; l < 2; ++l) {
    const HistoryDiffusionState* const t = states[l];
    carry[l] = slots[l][2 + (kLeftToRight ? dstStart - 1 : end)];  // left by the last line
    const int32_t width = t->noise.width;
    const int16_t* const row =
        static_cast<const int16_t*>(t->noise.data.data) +
        static_cast<ptrdiff_t>(NoiseRowOfLine(line, t->noise.height)) * width;
    noise[l] = {row + (kLeftToRight ? dstStart : end) % width, row, row + width};
  }
  StretchFractions<kLeftToRight, 2> fractions;

  DiffuseLanesInStretches<1, kLeftToRight, kSet, 2>(
      dsts, dstStart, a.count, slots,
      [&](int32_t c0, int32_t n, int16_t* const(&sevens)[2], uint8_t* const(&patterns)[2]) {
        fractions.Enter(n);
        const auto pixel = [&](int l, ptrdiff_t x) {
          const HistoryDiffusionState* const t = states[l];
          const uint32_t level = inputs[l][x * step];
          constexpr ptrdiff_t kBack = kLeftToRight ? -2 : 2;
          const ptrdiff_t sum = ptrdiff_t{t->toneCurve[level]} +
                                ptrdiff_t{reinterpret_cast<const int16_t*>(t + 1)[2 + x]} +
                                fractions.rows[l][2 + x - c0 + kBack] + carry[l];
          fractions.rows[l][2 + x - c0] = sum & 15;
          const ptrdiff_t amount = sum >> 4;
          const auto h = static_cast<uint32_t>(history[l]);
          const int32_t gate = t->noiseMask[kTable][h];
          const ptrdiff_t threshold = ptrdiff_t{t->thresholds[kTable][h]} + noise[l].Take(gate);
          const ptrdiff_t limit = threshold + t->dotBound[level] + 1;
          const ptrdiff_t blank = t->sevenOfDiff[amount - DIFF_MIN];
          const ptrdiff_t inked = t->sevenOfDiff[amount - 255 - DIFF_MIN];
          const ptrdiff_t dot = -static_cast<ptrdiff_t>(amount >= limit);  // all ones: a dot
          carry[l] = blank ^ ((blank ^ inked) & dot);
          sevens[l][x - c0] = static_cast<int16_t>(carry[l]);
          patterns[l][x - c0] = static_cast<uint8_t>(dot);
          history[l] = kLeftToRight ? ((history[l] << 1) | (dot & 1)) & 0xFF
                                    : (history[l] >> 1) | (dot & 0x80);
        };
        if constexpr (kLeftToRight) {
          for (ptrdiff_t x = c0; x < c0 + n; ++x) {
            pixel(0, x);
            pixel(1, x);
          }
        } else {
          for (ptrdiff_t x = c0 + n - 1; x >= c0; --x) {
            pixel(0, x);
            pixel(1, x);
          }
        }
        fractions.Leave(n);
      });
  for (int l = 0; l < 2; ++l) {
    slots[l][kLeftToRight ? end + 2 : dstStart + 1] = static_cast<int16_t>(carry[l]);
  }
}

template <bool kLeftToRight, KernelSet kSet>
void ExactHistoryPairOf(const LineRun& a, const LineRun& b, int32_t line, int16_t srcStep,
                        HistoryDiffusionState* first, HistoryDiffusionState* second) {
  switch (srcStep) {
    case 1:
      return ExactHistoryPair<kLeftToRight, kSet, 1>(a, b, line, srcStep, first, second);
    case 4:
      return ExactHistoryPair<kLeftToRight, kSet, 4>(a, b, line, srcStep, first, second);
    default:
      return ExactHistoryPair<kLeftToRight, kSet, 0>(a, b, line, srcStep, first, second);
  }
}

// Runs that take the exact one-bit kernel pair up by direction and
// instruction set.
uint32_t HistoryPairKey(const LineRun& run, int32_t line, int16_t srcStep) {
  return SerpentinePairKey<HistoryDiffusionState>(
      run, line, srcStep, [](const HistoryDiffusionState& state, bool leftToRight) -> uint32_t {
        if (state.bits != 1 || state.exact == 0 || !HasKernelSet(state.kernelSet)) return 0;
        return 1u | (leftToRight ? 2u : 0u) | static_cast<uint32_t>(state.kernelSet) << 8;
      });
}

void BinarizeHistoryPair(const LineRun& a, const LineRun& b, int32_t line, int16_t srcStep) {
  RunSerpentinePair<HistoryDiffusionState>(
      a, b, line,
      [&](HistoryDiffusionState* first, HistoryDiffusionState* second, bool leftToRight) {
        const auto direction = [&](auto set) {
          constexpr KernelSet kSet = decltype(set)::value;
          if (leftToRight) {
            ExactHistoryPairOf<true, kSet>(a, b, line, srcStep, first, second);
          } else {
            ExactHistoryPairOf<false, kSet>(a, b, line, srcStep, first, second);
          }
        };
#if defined(__SSE2__)
        if (first->kernelSet == KernelSet::kSse2) {
          return direction(std::integral_constant<KernelSet, KernelSet::kSse2>{});
        }
#endif
        direction(std::integral_constant<KernelSet, KernelSet::kPlain>{});
      });
}

// One template for the six kernels: kBits 1, 2, 4 and both directions;
// left-to-right lines use tables 0, right-to-left lines tables 1.
template <int kBits, bool kLeftToRight>
void HistoryDiffuseLine(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                        int32_t line, int16_t srcStep, HistoryDiffusionState* state) {
  // Sums inside 16 bits: the kernels without the wrap.
  if (state->exact != 0) {
    const auto exact = [&](auto set) {
      constexpr KernelSet kSet = decltype(set)::value;
      if constexpr (kBits == 1) {
        ExactHistoryLineOf<kLeftToRight, kSet>(src, dst, count, dstStart, line, srcStep, state);
      } else {
        ExactLevelsLineOf<kBits, kLeftToRight, kSet>(src, dst, count, dstStart, line, srcStep,
                                                     state);
      }
    };
#if defined(__SSE2__)
    if (state->kernelSet == KernelSet::kSse2) {
      return exact(std::integral_constant<KernelSet, KernelSet::kSse2>{});
    }
#endif
    return exact(std::integral_constant<KernelSet, KernelSet::kPlain>{});
  }
  const int32_t width = state->noise.width;
  const auto* noise = static_cast<const int16_t*>(state->noise.data.data);

  HistoryStepper<kBits, kLeftToRight> step{};
  step.Start(src, count, dstStart, srcStep, ErrorSlots(state));
  step.tables = state;
  step.noiseRow = noise + static_cast<ptrdiff_t>(NoiseRowOfLine(line, state->noise.height)) * width;
  step.noiseWidth = width;
  // Left to right the counter starts at dstStart; right to left at the pixel
  // past the end, decreased before each use.
  step.column = (kLeftToRight ? dstStart : dstStart + count) % width;
  step.share = state->shares - SHARE_TABLE_MIN;  // error 0 until the first pixel
  PackRun<kBits, kLeftToRight>(dst, dstStart, count, step);
  step.Finish(*step.share);
}

// Item `index` of `container` is a 16-bit signed array with exactly `descriptor`.
bool ReadArray16(const uint8_t* container, uint32_t index, uint64_t descriptor, TableItem* item) {
  return ReadItem(container, index, item) && item->kind == ItemKind::kArray &&
         item->descriptor == descriptor && item->elementSize == 2;
}

// A nested container `name` of `itemCount` items at item `index` of `parent`.
const uint8_t* NestedTable(const uint8_t* parent, uint32_t index, const char* name,
                           uint32_t itemCount) {
  const uint8_t* nested = ItemContainer(parent, index);
  if (nested == nullptr || !ContainerIsNamed(nested, name) ||
      ContainerItemCount(nested) != itemCount) {
    return nullptr;
  }
  return nested;
}

// "HTTHRESHOLD000" or "HTERRISZERO000": int 0, then tables 0 and 1.
Status ReadTablePair(const uint8_t* parent, uint32_t index, const char* name,
                     int16_t (*tables)[256]) {
  const uint8_t* pair = NestedTable(parent, index, name, 4);
  int32_t zero = -1;
  if (pair == nullptr || !ItemInt(pair, 1, &zero) || zero != 0) return ERR_INVALID;
  for (uint32_t t = 0; t < 2; ++t) {
    TableItem item{};
    if (!ReadArray16(pair, 2 + t, ARRAY_S16_256, &item)) return ERR_INVALID;
    CopyArray16(item, tables[t], 256);
  }
  return kOk;
}

// "HTMDTBL000": the noise tile, the thresholds and the noise gates.
Status ReadComponentTables(const MethodInitParams* params, HistoryDiffusionState* state) {
  const uint8_t* table = params->componentTable;
  if (table == nullptr || !ContainerIsNamed(table, "HTMDTBL000") ||
      ContainerItemCount(table) != 4) {
    return ERR_INVALID;
  }
  const uint8_t* noise = NestedTable(table, 1, "HTNOISE000", 5);
  int32_t width = 0;
  int32_t height = 0;
  int32_t zero = -1;
  if (noise == nullptr || !ItemInt(noise, 1, &width) || !ItemInt(noise, 2, &height) ||
      !ItemInt(noise, 3, &zero) || zero != 0 || width < 1 || height < 1) {
    return ERR_INVALID;
  }
  const uint64_t cells = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  TableItem values{};
  if (!ReadArray16(noise, 4, 0x44000000u + cells, &values)) return ERR_INVALID;
  // The descriptor's count field holds at most 2^26 - 1 cells, so this fits.
  if (common::MemAlloc(static_cast<uint32_t>(cells * 2), &state->noise.data) != kOk) {
    return ERR_NOMEMORY;
  }
  CopyArray16(values, static_cast<int16_t*>(state->noise.data.data), static_cast<uint32_t>(cells));
  state->noise.width = width;
  state->noise.height = height;
  RETURN_IF_ERROR(ReadTablePair(table, 2, "HTTHRESHOLD000", state->thresholds));
  RETURN_IF_ERROR(ReadTablePair(table, 3, "HTERRISZERO000", state->noiseGate));
  for (int32_t t = 0; t < 2; ++t) {
    for (int32_t h = 0; h < 256; ++h) {
      state->noiseMask[t][h] = static_cast<int16_t>(state->noiseGate[t][h] == 0 ? -1 : 0);
    }
    for (int32_t h = 0; h < 256; ++h) {
      state->gates[t][h] = {state->thresholds[t][h], state->noiseMask[t][h]};
    }
    for (int32_t g = 0; g < 256; ++g) {
      // The two histories after g and the next dot.
      const int32_t blank = t == 0 ? (g << 1) & 0xFF : g >> 1;
      const int32_t inked = t == 0 ? blank | 1 : blank | 0x80;
      const int16_t* const offsets = state->thresholds[t];
      const int16_t* const masks = state->noiseMask[t];
      state->choices[t][g] = {offsets[blank], static_cast<int16_t>(offsets[blank] ^ offsets[inked]),
                              masks[blank], static_cast<int16_t>(masks[blank] ^ masks[inked])};
    }
  }
  return kOk;
}

Status SetUpHistoryDiffusion(const MethodInitParams* params, HistoryDiffusionState* state) {
  RETURN_IF_ERROR(CheckLevels(params));
  RETURN_IF_ERROR(ReadToneCurve(params, state->toneCurve));
  RETURN_IF_ERROR(ReadComponentTables(params, state));
  RETURN_IF_ERROR(StartSlotRow(params, state));
  state->directionRow = DirectionRow(params->component);
  for (int32_t e = SHARE_TABLE_MIN; e <= SHARE_TABLE_MAX; ++e) {
    state->shares[e - SHARE_TABLE_MIN] = MakeShares(Clamp(e, SHARE_MIN, SHARE_MAX));
  }
  for (int32_t d = DIFF_MIN; d <= DIFF_MAX; ++d) {
    state->sevenOfDiff[d - DIFF_MIN] = MakeShares(Clamp(d, SHARE_MIN, SHARE_MAX)).share7;
  }
  for (int32_t a = AMOUNT_MIN; a <= AMOUNT_MAX; ++a) {
    const int16_t blank = state->sevenOfDiff[a - DIFF_MIN];
    state->sevenPairs[a - AMOUNT_MIN] = {
        blank, static_cast<int16_t>(blank ^ state->sevenOfDiff[a - 255 - DIFF_MIN])};
  }
  // A slot holds 0, a share7 or share1 + share3 + share5 of errors inside
  // SHARE_MIN … SHARE_MAX (-2304 … 2294); the carry into a pixel is a
  // share7 or a slot; the fraction is 0 … 15. The sums fit 16 bits unless
  // the curve reaches far outside 0 … 4080.
  int32_t toneLow = state->toneCurve[0];
  int32_t toneHigh = toneLow;
  for (const int16_t tone : state->toneCurve) {
    toneLow = tone < toneLow ? tone : toneLow;
    toneHigh = tone > toneHigh ? tone : toneHigh;
  }
  const int32_t slotLow = SHARE_MIN + ((3 * SHARE_MIN) & ~1) + 5 * SHARE_MIN;
  const int32_t slotHigh = SHARE_MAX + ((3 * SHARE_MAX) & ~1) + 5 * SHARE_MAX;
  state->exact = toneLow + 2 * slotLow >= INT16_MIN && toneHigh + 2 * slotHigh + 15 <= INT16_MAX;
  state->kernelSet = kBestKernelSet;
  // A white input never prints: its bound is out of any amount's reach.
  for (int32_t level = 0; level < 256; ++level) {
    state->dotBound[level] = level == 0 ? INT32_MAX / 2 : 127;
    state->whiteOffset[level] = level == 0 ? INT32_MAX / 2 : 0;
  }

  QuantiserShape shape{};
  RETURN_IF_ERROR(ChooseQuantiser(params, &shape));
  if (shape.doubleWidth) {
    BuildHistoryDoubleWidthTable(shape.leftDotOnly, state->levelTable);
  } else {
    BuildHistoryLevelTable(shape.bits, shape.levels, state->levelTable);
  }
  const uint32_t fields[2] = {(1u << shape.bits) - 1u, (0xFFu << (8 - shape.bits)) & 0xFFu};
  for (int32_t t = 0; t < 2; ++t) {
    for (int32_t v = 0; v <= LEVEL_MAX - LEVEL_MIN; ++v) {
      const OutputEntry& entry = state->levelTable[v];
      state->levelSteps[t][v] = {static_cast<int16_t>(-entry.value), entry.pattern,
                                 static_cast<uint8_t>(entry.pattern & fields[t])};
    }
  }
  return PickLineKernels(shape.bits, state, [](auto depth, auto leftToRight) {
    return &HistoryDiffuseLine<decltype(depth)::value, decltype(leftToRight)::value>;
  });
}

}  // namespace

void BuildHistoryLevelTable(int32_t bits, int32_t levels, OutputEntry* table) {
  // Points B[k]: odd k are the printed levels, even k the decision bounds.
  int32_t points[2 * 16 + 1] = {};
  const int32_t pointCount = 2 * levels + 1;
  for (int32_t k = 0; k < pointCount; ++k) {
    points[k] = ((k - 1) * 255 + (levels - 1)) / (2 * levels - 2);
  }
  int32_t k = 0;
  for (int32_t v = LEVEL_MIN; v <= LEVEL_MAX; ++v) {
    // Points rise with k, so the interval index only moves up as v does.
    while (k < 2 * levels - 1 && v >= points[k + 1]) ++k;
    const int32_t code = k / 2;
    table[v - LEVEL_MIN] = {RepeatCode(bits, code), static_cast<int16_t>(points[2 * code + 1])};
  }
}

void BuildHistoryDoubleWidthTable(bool tableA, OutputEntry* table) {
  // 2-bit fields: code 2 = left dot only, code 3 = both dots.
  for (int32_t v = LEVEL_MIN; v <= LEVEL_MAX; ++v) {
    int32_t code = 0;
    int32_t value = 0;
    if (tableA) {
      if (v >= 128) {
        code = 2;
        value = 255;
      }
    } else if (v >= 192) {
      code = 3;
      value = 255;
    } else if (v >= 64) {
      code = 2;
      value = 128;
    }
    table[v - LEVEL_MIN] = {RepeatCode(2, code), static_cast<int16_t>(value)};
  }
}

const MethodDescriptor kHistoryDiffusion = {
    METHOD_LINE,
    InitSlotRowMethod<HistoryDiffusionState, SetUpHistoryDiffusion>,
    BinarizeSerpentineLine<HistoryDiffusionState>,
    ReleaseSlotRowState<HistoryDiffusionState>,
    nullptr,
    nullptr,
    nullptr,
    HistoryPairKey,
    BinarizeHistoryPair,
};

}  // namespace dotrune
