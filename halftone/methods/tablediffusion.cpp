// Error diffusion with a precomputed quantisation table: every sum of ink and
// carried error maps to an output code and four weighted error shares built
// at init, so a pixel costs two look-ups and a few 16-bit additions.
#include "halftone/methods/tablediffusion.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "halftone/methodparams.h"
#include "halftone/methods/directionpattern.h"
#include "halftone/methods/errorslots.h"
#include "halftone/methods/kernelpick.h"
#include "halftone/methods/quantiser.h"
#include "halftone/methods/rowpasses.h"
#include "halftone/methods/runpacker.h"
#include "halftone/methodservices.h"
#include "halftone/registry.h"

namespace dotrune {
namespace {

using common::ERR_INVALID;
using common::Status;

// The state block comes from the C allocator, aligned for any standard type.
static_assert(alignof(TableDiffusionState) <= alignof(std::max_align_t));

QuantEntry MakeEntry(int32_t error, uint8_t pattern) {
  QuantEntry entry{};
  static_cast<ShareEntry&>(entry) = MakeShares(error);
  entry.pattern = pattern;
  return entry;
}

// Distances from a level at which the dot-swap table trades level-1 and
// level-2 dots; tested in this order, each against the error left by the last.
constexpr int32_t kSwapDistances[] = {-20, -10, -5, 0, 5, 10, 20};

// One pixel of the line kernel. The record lives in the kernel's frame and is
// inlined into the packer, so its fields stay in registers.
template <bool kLeftToRight>
struct TableStepper : SixteenthsRun<kLeftToRight> {
  const int16_t* tone;
  const QuantEntry* table;
  const QuantEntry* entry;

  uint8_t operator()(int32_t /*x*/) {
    // The sum wraps in 16 bits; bits 4-12 of it index the table, so the
    // 32-bit sum gives the same entry and the same low nibble.
    const int32_t sum = tone[*this->in] + this->slot[0] + this->fraction2 + this->carry;
    entry = table + ((sum >> 4) & (QUANT_TABLE_ENTRIES - 1));
    this->Spread(*entry);
    this->fraction2 = this->fraction1;
    this->fraction1 = sum & 15;
    return entry->pattern;
  }
};

// The line with the carry and pattern tables. A pixel waits only for the
// carry, and the next pixel's carry is one load at an address whose other
// part (curve, slot and the fraction of two pixels back) is known in
// advance; the pixel leaves its 7/16 share and pattern for the passes after
// its stretch. kUnitStep: the input bytes are adjacent.
template <int kBits, bool kLeftToRight, KernelSet kSet, bool kUnitStep>
void ChainedLine(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart, int16_t srcStep,
                 TableDiffusionState* state) {
  constexpr ptrdiff_t kDir = kLeftToRight ? 1 : -1;
  int16_t* const slots = ErrorSlots(state);  // slot of pixel x: slots[x + 2]
  // Sums less carryLow index the tables from their first entry.
  const int16_t* const tone = state->toneFromLow;
  const auto carryAddress = reinterpret_cast<uintptr_t>(state->carryBySum);
  const uint8_t* const patternOfSum = state->patternBySum;
  const ptrdiff_t step = srcStep;
  const int32_t end = dstStart + count;
  ptrdiff_t next = slots[2 + (kLeftToRight ? dstStart - 1 : end)];  // left by the last line
  // The fractions of the last two pixels: `even` for the pixel the next
  // stretch starts with, read and replaced by it, `odd` for the one after.
  ptrdiff_t even = 0;
  ptrdiff_t odd = 0;
  const uint8_t* input = kLeftToRight ? src : src + (count - 1) * step;

  DiffuseInStretches<kBits, kLeftToRight, kSet>(
      dst, dstStart, count, slots, [&](int32_t c0, int32_t n, int16_t* sevens, uint8_t* patterns) {
        const int16_t* const row = slots + 2 + c0;
        const uint8_t* const in = src + (c0 - dstStart) * step;
        const auto pixel = [&](ptrdiff_t k, ptrdiff_t& fraction) {
          uint32_t level;
          if constexpr (kUnitStep) {
            level = in[k];
          } else {
            level = *input;
            input += kDir * step;
          }
          const ptrdiff_t base = ptrdiff_t{tone[level]} + ptrdiff_t{row[k]} + fraction;
          const ptrdiff_t sum = base + next;
          // The carry's load takes one addition once the carry is known; the
          // partial address is an integer, as it may lie outside the table.
          next = Opaque(reinterpret_cast<const int16_t*>(carryAddress +
                                                         static_cast<uintptr_t>(2 * base)))[next];
          // Stored through its own address: merged with the neighbour's
          // store, the share would take a shift and an or.
          *Opaque(sevens + k) = static_cast<int16_t>(next);
          patterns[k] = patternOfSum[sum];
          fraction = sum & 15;
        };
        ScanStretch<kLeftToRight>(n, even, odd, pixel);
      });
  slots[kLeftToRight ? end + 2 : dstStart + 1] = static_cast<int16_t>(next);
}

template <int kBits, bool kLeftToRight, KernelSet kSet>
void ChainedLineOf(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                   int16_t srcStep, TableDiffusionState* state) {
  if (srcStep == 1) {
    ChainedLine<kBits, kLeftToRight, kSet, true>(src, dst, count, dstStart, srcStep, state);
  } else {
    ChainedLine<kBits, kLeftToRight, kSet, false>(src, dst, count, dstStart, srcStep, state);
  }
}

// One template for the six kernels: kBits 1, 2, 4 and both directions.
template <int kBits, bool kLeftToRight>
void DiffuseLine(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                 int32_t /*line*/, int16_t srcStep, TableDiffusionState* state) {
  if (state->carrySpan > 0) {
#if defined(__SSE2__)
    if (state->kernelSet == KernelSet::kSse2) {
      return ChainedLineOf<kBits, kLeftToRight, KernelSet::kSse2>(src, dst, count, dstStart,
                                                                  srcStep, state);
    }
#endif
    return ChainedLineOf<kBits, kLeftToRight, KernelSet::kPlain>(src, dst, count, dstStart, srcStep,
                                                                 state);
  }
  TableStepper<kLeftToRight> step{};
  step.Start(src, count, dstStart, srcStep, ErrorSlots(state));
  step.tone = state->toneCurve;
  step.table = state->quantTable;
  step.entry = state->quantTable;
  PackRun<kBits, kLeftToRight>(dst, dstStart, count, step);
  step.Finish(*step.entry);
}

// Two components' lines with the carry tables in one pass (same depth,
// direction, start and count): their chains alternate pixel by pixel, so
// that their latencies overlap. Every table is read at its offset from the
// lane's state. Inside a stretch each lane's running values (carry, the
// fractions of its last two pixels) and addresses are plain locals: held in
// arrays, or reached through the stretch routine's captures, they are
// reloaded after every byte store (a byte store may alias anything), and the
// loop then does a fifth more work. kStep: bytes between input pixels, 0 for
// any.
template <int kBits, bool kLeftToRight, KernelSet kSet, int kStep>
void ChainedPair(const LineRun& a, const LineRun& b, int16_t srcStep, TableDiffusionState* first,
                 TableDiffusionState* second) {
  constexpr ptrdiff_t kDir = kLeftToRight ? 1 : -1;
  const ptrdiff_t step = kStep != 0 ? kStep : srcStep;
  const int32_t dstStart = a.dstStart;
  const int32_t end = dstStart + a.count;
  int16_t* const slots[2] = {ErrorSlots(first), ErrorSlots(second)};
  uint8_t* const dsts[2] = {a.dst, b.dst};
  // Carried from stretch to stretch: each lane's carry, and the fractions
  // of its last two pixels (`even` for the pixel a stretch starts with,
  // read and replaced by it, `odd` for the one after).
  ptrdiff_t lineCarry0 = slots[0][2 + (kLeftToRight ? dstStart - 1 : end)];
  ptrdiff_t lineCarry1 = slots[1][2 + (kLeftToRight ? dstStart - 1 : end)];
  ptrdiff_t lineEven0 = 0, lineEven1 = 0, lineOdd0 = 0, lineOdd1 = 0;

  DiffuseLanesInStretches<kBits, kLeftToRight, kSet, 2>(
      dsts, dstStart, a.count, slots,
      [&](int32_t c0, int32_t n, int16_t* const(&sevens)[2], uint8_t* const(&patterns)[2]) {
        const TableDiffusionState* const t0 = first;
        const TableDiffusionState* const t1 = second;
        // The input byte of pixel x: in0[x * step]; its share and pattern
        // at sevens0[x] and patterns0[x].
        const uint8_t* const in0 = a.src - dstStart * step;
        const uint8_t* const in1 = b.src - dstStart * step;
        // The second lane's rows follow the first's: one address for both.
        int16_t* const sevens0 = sevens[0] - c0;
        int16_t* const sevens1 = sevens0 + kShareRow;
        uint8_t* const patterns0 = patterns[0] - c0;
        uint8_t* const patterns1 = patterns0 + kStretch;
        ptrdiff_t carry0 = lineCarry0, carry1 = lineCarry1;
        ptrdiff_t even0 = lineEven0, even1 = lineEven1, odd0 = lineOdd0, odd1 = lineOdd1;
        // By copy: `step` is a constant where kStep is set, captured only where not.
        const auto pixel = [=](const TableDiffusionState* t, const uint8_t* in, int16_t* lineSevens,
                               uint8_t* linePatterns, ptrdiff_t x, ptrdiff_t& carry,
                               ptrdiff_t& fraction) {
          const uint32_t level = in[x * step];
          // The sum less carryLow: it indexes both tables and keeps the
          // fraction in its low bits.
          const ptrdiff_t sum = ptrdiff_t{t->toneFromLow[level]} +
                                ptrdiff_t{reinterpret_cast<const int16_t*>(t + 1)[2 + x]} +
                                fraction + carry;
          carry = t->carryBySum[sum];
          lineSevens[x] = static_cast<int16_t>(carry);
          linePatterns[x] = t->patternBySum[sum];
          fraction = sum & 15;
        };
        ptrdiff_t k = 0;
        for (; k + 2 <= n; k += 2) {
          const ptrdiff_t x = kLeftToRight ? c0 + k : c0 + n - 1 - k;
          pixel(t0, in0, sevens0, patterns0, x, carry0, even0);
          pixel(t1, in1, sevens1, patterns1, x, carry1, even1);
          pixel(t0, in0, sevens0, patterns0, x + kDir, carry0, odd0);
          pixel(t1, in1, sevens1, patterns1, x + kDir, carry1, odd1);
        }
        if (k < n) {
          const ptrdiff_t x = kLeftToRight ? c0 + k : c0;
          pixel(t0, in0, sevens0, patterns0, x, carry0, even0);
          pixel(t1, in1, sevens1, patterns1, x, carry1, even1);
          std::swap(even0, odd0);
          std::swap(even1, odd1);
        }
        lineCarry0 = carry0;
        lineCarry1 = carry1;
        lineEven0 = even0;
        lineEven1 = even1;
        lineOdd0 = odd0;
        lineOdd1 = odd1;
      });
  slots[0][kLeftToRight ? end + 2 : dstStart + 1] = static_cast<int16_t>(lineCarry0);
  slots[1][kLeftToRight ? end + 2 : dstStart + 1] = static_cast<int16_t>(lineCarry1);
}

template <int kBits, bool kLeftToRight, KernelSet kSet>
void ChainedPairOf(const LineRun& a, const LineRun& b, int16_t srcStep, TableDiffusionState* first,
                   TableDiffusionState* second) {
  switch (srcStep) {
    case 1:
      return ChainedPair<kBits, kLeftToRight, kSet, 1>(a, b, srcStep, first, second);
    case 4:
      return ChainedPair<kBits, kLeftToRight, kSet, 4>(a, b, srcStep, first, second);
    default:
      return ChainedPair<kBits, kLeftToRight, kSet, 0>(a, b, srcStep, first, second);
  }
}

// Runs that take the carry-table kernel pair up by depth, direction and
// instruction set.
uint32_t TablePairKey(const LineRun& run, int32_t line, int16_t srcStep) {
  return SerpentinePairKey<TableDiffusionState>(
      run, line, srcStep, [](const TableDiffusionState& state, bool leftToRight) -> uint32_t {
        if (state.carrySpan <= 0 || !HasKernelSet(state.kernelSet)) return 0;
        return 1u | (leftToRight ? 2u : 0u) | static_cast<uint32_t>(state.bits) << 2 |
               static_cast<uint32_t>(state.kernelSet) << 8;
      });
}

void BinarizeTablePair(const LineRun& a, const LineRun& b, int32_t line, int16_t srcStep) {
  RunSerpentinePair<TableDiffusionState>(
      a, b, line, [&](TableDiffusionState* first, TableDiffusionState* second, bool leftToRight) {
        const auto direction = [&](auto depth, auto set) {
          constexpr int kBits = decltype(depth)::value;
          constexpr KernelSet kSet = decltype(set)::value;
          if (leftToRight) {
            ChainedPairOf<kBits, true, kSet>(a, b, srcStep, first, second);
          } else {
            ChainedPairOf<kBits, false, kSet>(a, b, srcStep, first, second);
          }
        };
        const auto depth = [&](auto set) {
          switch (first->bits) {
            case 1:
              return direction(std::integral_constant<int, 1>{}, set);
            case 2:
              return direction(std::integral_constant<int, 2>{}, set);
            default:
              return direction(std::integral_constant<int, 4>{}, set);
          }
        };
#if defined(__SSE2__)
        if (first->kernelSet == KernelSet::kSse2) {
          return depth(std::integral_constant<KernelSet, KernelSet::kSse2>{});
        }
#endif
        depth(std::integral_constant<KernelSet, KernelSet::kPlain>{});
      });
}

Status SetUpTableDiffusion(const MethodInitParams* params, TableDiffusionState* state) {
  RETURN_IF_ERROR(CheckLevels(params));
  RETURN_IF_ERROR(ReadToneCurve(params, state->toneCurve));
  RETURN_IF_ERROR(StartSlotRow(params, state));
  state->directionRow = DirectionRow(params->component);

  QuantiserShape shape{};
  RETURN_IF_ERROR(ChooseQuantiser(params, &shape));
  if (shape.doubleWidth) {
    BuildDoubleWidthQuantTable(shape.leftDotOnly, state->quantTable);
  } else {
    if (MethodAt(params->methodIndex) != &kTableDiffusion) return ERR_INVALID;
    const bool dotSwap = VariantAt(params->methodIndex) == MethodVariant::kDotSwap;
    BuildLevelQuantTable(shape.bits, shape.levels, dotSwap, state->quantTable);
  }
  PrepareCarryTable(state);
  state->kernelSet = kBestKernelSet;
  return PickLineKernels(shape.bits, state, [](auto depth, auto leftToRight) {
    return &DiffuseLine<decltype(depth)::value, decltype(leftToRight)::value>;
  });
}

}  // namespace

void BuildLevelQuantTable(int32_t bits, int32_t levels, bool dotSwap, QuantEntry* table) {
  const int32_t half = ((256 - levels) / 2) / (levels - 1);
  int32_t remainder = (256 - levels) % (2 * levels - 2);
  const int32_t swapBias = remainder != 0 ? 1 : 0;
  const int32_t posEnd = half + 255;
  const int32_t negStart = 511 - half - swapBias;
  const bool swaps = dotSwap && levels > 3;

  int32_t bound = half;
  int32_t level = 0;
  int32_t code = 0;
  for (int32_t i = 0; i < QUANT_TABLE_ENTRIES; ++i) {
    if (i > posEnd) {
      // Beyond the top level: wrapped negative sums, or overflow whose error
      // is dropped.
      code = 0;
      level = i > negStart ? 512 : i;
    } else if (i > bound && code < levels - 1) {
      // For 7, 8, 10 and 15 levels the odd-sized steps leave a remainder of
      // levels - 1 or more and would run on past code levels - 1, to levels
      // above 255; the top code is levels - 1.
      level = bound + half + 1;
      bound += 2 * half + 1;
      // The remainder widens the lowest steps by one level each.
      if (remainder > 0) {
        ++bound;
        ++level;
        --remainder;
      }
      ++code;
    }
    int32_t error = i - level;
    int32_t swapped = code;
    if (swaps) {
      if (swapped == 1) {
        for (const int32_t t : kSwapDistances) {
          if (error == t) {
            error = 2 * t - i + swapBias;
            swapped = 2;
          }
        }
      }
      if (swapped == 2) {
        for (const int32_t t : kSwapDistances) {
          if (error == t) {
            error = (i - t) / 2 + t + swapBias;
            swapped = 1;
          }
        }
      }
    }
    table[i] = MakeEntry(error, RepeatCode(bits, swapped));
  }
}

void PrepareCarryTable(TableDiffusionState* state) {
  // Ranges of the shares and of the curve.
  int32_t low[4] = {0, 0, 0, 0};  // share7, share5, share3, share1, each with 0
  int32_t high[4] = {0, 0, 0, 0};
  for (const QuantEntry& entry : state->quantTable) {
    const int32_t shares[4] = {entry.share7, entry.share5, entry.share3, entry.share1};
    for (int32_t k = 0; k < 4; ++k) {
      low[k] = shares[k] < low[k] ? shares[k] : low[k];
      high[k] = shares[k] > high[k] ? shares[k] : high[k];
    }
  }
  int32_t toneLow = state->toneCurve[0];
  int32_t toneHigh = toneLow;
  for (const int16_t tone : state->toneCurve) {
    toneLow = tone < toneLow ? tone : toneLow;
    toneHigh = tone > toneHigh ? tone : toneHigh;
  }
  // A slot holds 0, a carried share7, or share1 + share3 + share5 of three
  // pixels (any of them missing at a line's start); the carry into a pixel
  // is a share7, or a slot at the line's first pixel; the fraction is 0 … 15.
  const int32_t slotLow = low[3] + low[2] + low[1] < low[0] ? low[3] + low[2] + low[1] : low[0];
  const int32_t slotHigh =
      high[3] + high[2] + high[1] > high[0] ? high[3] + high[2] + high[1] : high[0];
  // From a multiple of 16, so that a sum less the low end keeps its fraction.
  const int32_t sumLow = (toneLow + 2 * slotLow) & ~15;
  const int32_t sumHigh = toneHigh + 2 * slotHigh + 15;
  state->carryLow = 0;
  state->carrySpan = 0;
  if (sumHigh - sumLow + 1 > CARRY_TABLE_ENTRIES) return;
  for (int32_t sum = sumLow; sum <= sumHigh; ++sum) {
    const QuantEntry& entry = state->quantTable[(sum >> 4) & (QUANT_TABLE_ENTRIES - 1)];
    state->carryBySum[sum - sumLow] = entry.share7;
    state->patternBySum[sum - sumLow] = entry.pattern;
  }
  for (int32_t v = 0; v < 256; ++v) {
    state->toneFromLow[v] = static_cast<int16_t>(state->toneCurve[v] - sumLow);
  }
  state->carryLow = sumLow;
  state->carrySpan = sumHigh - sumLow + 1;
}

void BuildDoubleWidthQuantTable(bool tableA, QuantEntry* table) {
  // Index ranges of accumulated values; code 2 = left dot, 3 = both dots.
  for (int32_t i = 0; i < QUANT_TABLE_ENTRIES; ++i) {
    int32_t code = 0;
    int32_t error = i;
    if (tableA) {
      if (i >= 128 && i <= 383) {
        code = 2;
        error = i - 255;
      } else if (i >= 384) {
        error = i - 512;
      }
    } else if (i >= 64 && i <= 191) {
      code = 2;
      error = i - 128;
    } else if (i >= 192 && i <= 318) {
      code = 3;
      error = i - 255;
    } else if (i >= 319 && i <= 447) {
      error = 0;
    } else if (i >= 448) {
      error = i - 512;
    }
    table[i] = MakeEntry(error, RepeatCode(2, code));
  }
}

const MethodDescriptor kTableDiffusion = {
    METHOD_LINE,
    InitSlotRowMethod<TableDiffusionState, SetUpTableDiffusion>,
    BinarizeSerpentineLine<TableDiffusionState>,
    ReleaseSlotRowState<TableDiffusionState>,
    nullptr,
    nullptr,
    nullptr,
    TablePairKey,
    BinarizeTablePair,
};

}  // namespace dotrune
