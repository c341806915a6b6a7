// Error diffusion with a precomputed quantisation table: every sum of ink and
// carried error maps to an output code and four weighted error shares built
// at init, so a pixel costs two look-ups and a few 16-bit additions.
#include "halftone/methods/tablediffusion.h"

#include <cstddef>
#include <cstdint>

#include "halftone/methodparams.h"
#include "halftone/methods/directionpattern.h"
#include "halftone/methods/errorslots.h"
#include "halftone/methods/runpacker.h"
#include "halftone/methodservices.h"
#include "halftone/registry.h"

namespace dotrune {
namespace {

using common::ERR_INVALID;
using common::ERR_NOMEMORY;
using common::kOk;
using common::Status;

// The state block comes from the C allocator, aligned for any standard type.
static_assert(alignof(TableDiffusionState) <= alignof(std::max_align_t));

int16_t ClampShare(int32_t value) {
  if (value > INT16_MAX) return INT16_MAX;
  if (value < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(value);
}

// The code repeated in every `bits`-wide field of a byte.
uint8_t RepeatCode(int32_t bits, int32_t code) {
  uint32_t pattern = 0;
  for (int32_t shift = 0; shift < 8; shift += bits) pattern |= static_cast<uint32_t>(code) << shift;
  return static_cast<uint8_t>(pattern);
}

QuantEntry MakeEntry(int32_t error, uint8_t pattern) {
  QuantEntry entry{};
  entry.share7 = ClampShare(7 * error);
  entry.share5 = ClampShare(5 * error);
  entry.share3 = ClampShare((3 * error) & ~1);
  entry.share1 = ClampShare(error);
  entry.pattern = pattern;
  return entry;
}

// Distances from a level at which the dot-swap table trades level-1 and
// level-2 dots; tested in this order, each against the error left by the last.
constexpr int32_t kSwapDistances[] = {-20, -10, -5, 0, 5, 10, 20};

// One pixel of the line kernel. The record lives in the kernel's frame and is
// inlined into the packer, so its fields stay in registers.
template <bool kLeftToRight>
struct TableStepper {
  static constexpr int32_t kDir = kLeftToRight ? 1 : -1;

  const int16_t* tone;
  const QuantEntry* table;
  const uint8_t* in;
  ptrdiff_t inStep;
  int16_t* slot;  // slot of the current pixel
  const QuantEntry* entry;
  int32_t carry;    // 7/16 share for the next pixel of the line
  int32_t pending;  // 3/16 + 5/16 shares waiting for slot x - d
  int32_t waiting;  // 5/16 share waiting for slot x
  int32_t fraction1;
  int32_t fraction2;

  uint8_t operator()() {
    // The sum wraps in 16 bits; bits 4-12 of it index the table, so the
    // 32-bit sum gives the same entry and the same low nibble.
    const int32_t sum = tone[*in] + slot[0] + fraction2 + carry;
    entry = table + ((sum >> 4) & (QUANT_TABLE_ENTRIES - 1));
    slot[-2 * kDir] = static_cast<int16_t>(entry->share1 + pending);
    pending = entry->share3 + waiting;
    waiting = entry->share5;
    carry = entry->share7;
    fraction2 = fraction1;
    fraction1 = sum & 15;
    in += inStep;
    slot += kDir;
    return entry->pattern;
  }
};

// One template for the six kernels: kBits 1, 2, 4 and both directions.
template <int kBits, bool kLeftToRight>
void DiffuseLine(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart, int16_t srcStep,
                 TableDiffusionState* state) {
  constexpr int32_t kDir = kLeftToRight ? 1 : -1;
  const int32_t firstX = kLeftToRight ? dstStart : dstStart + count - 1;
  int16_t* const slot = ErrorSlots(state) + 2 + firstX;

  TableStepper<kLeftToRight> step{};
  step.tone = state->toneCurve;
  step.table = state->quantTable;
  step.in = kLeftToRight ? src : src + static_cast<ptrdiff_t>(count - 1) * srcStep;
  step.inStep = kLeftToRight ? srcStep : -static_cast<ptrdiff_t>(srcStep);
  step.slot = slot;
  step.entry = state->quantTable;
  step.carry = slot[-kDir];  // left beside this end by the previous line
  PackRun<kBits, kLeftToRight>(dst, dstStart, count, step);

  // The two pixels beyond the end count as having the last pixel's error; the
  // carried share waits just past the end for a line scanned the other way.
  int16_t* const end = step.slot - kDir;
  const QuantEntry& last = *step.entry;
  end[-kDir] = static_cast<int16_t>(last.share1 + step.pending);
  end[0] = static_cast<int16_t>(step.waiting + last.share3 + last.share1);
  end[kDir] = static_cast<int16_t>(step.carry);
}

Status ReleaseTableDiffusion(common::MemBlock* block) {
  if (block->data != nullptr) common::MemFree(block);
  block->data = nullptr;
  return kOk;
}

Status SetUpTableDiffusion(const MethodInitParams* params, TableDiffusionState* state) {
  RETURN_IF_ERROR(CheckLevels(params));
  RETURN_IF_ERROR(ReadToneCurve(params, state->toneCurve));
  state->slotCount = params->maxPixels + 4;
  const Status wrap = LineWrapValue(params);
  if (wrap == ERR_INVALID) return ERR_INVALID;
  state->lineWrap = wrap;
  state->lastLine = 0;
  state->period = DIRECTION_PERIOD;
  state->directionRow = DirectionRow(params->component);

  const Status doubleWidth = IsDoubleWidth(params);
  if (doubleWidth == ERR_INVALID) return ERR_INVALID;
  int32_t bits = params->outputBits;
  if (doubleWidth == 1) {
    if (bits != 2) return ERR_INVALID;
    BuildDoubleWidthQuantTable((params->flags & 1u) != 0, state->quantTable);
  } else {
    if (MethodAt(params->methodIndex) != &kTableDiffusion) return ERR_INVALID;
    if (bits != 1 && bits != 2 && bits != 4) return ERR_INVALID;
    // The level spacing divides by levels - 1.
    if (params->levels < 2) return ERR_INVALID;
    const bool dotSwap = VariantAt(params->methodIndex) == MethodVariant::kDotSwap;
    BuildLevelQuantTable(bits, params->levels, dotSwap, state->quantTable);
  }
  switch (bits) {
    case 1:
      state->kernelRightToLeft = DiffuseLine<1, false>;
      state->kernelLeftToRight = DiffuseLine<1, true>;
      break;
    case 2:
      state->kernelRightToLeft = DiffuseLine<2, false>;
      state->kernelLeftToRight = DiffuseLine<2, true>;
      break;
    case 4:
      state->kernelRightToLeft = DiffuseLine<4, false>;
      state->kernelLeftToRight = DiffuseLine<4, true>;
      break;
    default:
      return ERR_INVALID;
  }
  return kOk;
}

Status InitTableDiffusion(const MethodInitParams* params, common::MemBlock* block) {
  return InitSlotRowMethod<TableDiffusionState>(params, block, SetUpTableDiffusion,
                                                ReleaseTableDiffusion);
}

Status BinarizeTableDiffusion(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                              int32_t line, int16_t srcStep, common::MemBlock* block) {
  return RunSlotRowLine<TableDiffusionState>(
      block, count, dstStart, line, ErrorSlots, [&](TableDiffusionState* state) {
        const TableDiffusionKernel kernel = ScansLeftToRight(state->directionRow, line)
                                                ? state->kernelLeftToRight
                                                : state->kernelRightToLeft;
        kernel(src, dst, count, dstStart, srcStep, state);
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
    InitTableDiffusion,
    BinarizeTableDiffusion,
    ReleaseTableDiffusion,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace dotrune
