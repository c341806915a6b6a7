// Error diffusion with a precomputed quantisation table: every sum of ink and
// carried error maps to an output code and four weighted error shares built
// at init, so a pixel costs two look-ups and a few 16-bit additions.
#include "halftone/methods/tablediffusion.h"

#include <cstddef>
#include <cstdint>

#include "halftone/methodparams.h"
#include "halftone/methods/directionpattern.h"
#include "halftone/methods/errorslots.h"
#include "halftone/methods/kernelpick.h"
#include "halftone/methods/quantiser.h"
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

// One template for the six kernels: kBits 1, 2, 4 and both directions.
template <int kBits, bool kLeftToRight>
void DiffuseLine(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                 int32_t /*line*/, int16_t srcStep, TableDiffusionState* state) {
  TableStepper<kLeftToRight> step{};
  step.Start(src, count, dstStart, srcStep, ErrorSlots(state));
  step.tone = state->toneCurve;
  step.table = state->quantTable;
  step.entry = state->quantTable;
  PackRun<kBits, kLeftToRight>(dst, dstStart, count, step);
  step.Finish(*step.entry);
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
};

}  // namespace dotrune
