// Error diffusion with dot-history thresholds and noise: the codes of the last
// pixels printed select a threshold offset and, unless gated, add a value of a
// noise tile; shares, quantiser and thresholds are all tables built at init.
#include "halftone/methods/historydiffusion.h"

#include <cstddef>
#include <cstdint>

#include "halftone/methodparams.h"
#include "halftone/methods/directionpattern.h"
#include "halftone/methods/errorslots.h"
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

uint8_t RepeatCode(int32_t bits, int32_t code) {
  uint32_t pattern = 0;
  for (int32_t shift = 0; shift < 8; shift += bits) pattern |= static_cast<uint32_t>(code) << shift;
  return static_cast<uint8_t>(pattern);
}

// One pixel of the line kernel, inlined into the packer so that its fields
// stay in registers; the tables are read at fixed offsets from `tables`.
template <int kBits, bool kLeftToRight>
struct HistoryStepper {
  static constexpr int32_t kDir = kLeftToRight ? 1 : -1;
  static constexpr int kTable = kLeftToRight ? 0 : 1;

  const HistoryDiffusionState* tables;
  const int16_t* noiseRow;
  int32_t noiseWidth;
  int32_t column;  // noise column, kept in 0 … noiseWidth - 1
  const uint8_t* in;
  ptrdiff_t inStep;
  int16_t* slot;
  const ShareEntry* share;
  int32_t carry;
  int32_t pending;  // the slot write waiting: 3e of x - d plus 5e of x - 2d
  int32_t waiting;  // 5e of the last pixel
  int32_t fraction1;
  int32_t fraction2;
  uint32_t history;  // codes of the neighbouring pixels already printed, left-to-right order

  uint8_t operator()() {
    const int32_t input = *in;
    const int32_t sum =
        static_cast<int16_t>(tables->toneCurve[input] + slot[0] + fraction2 + carry);
    fraction2 = fraction1;
    fraction1 = sum & 15;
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
    slot[-2 * kDir] = static_cast<int16_t>(share->share1 + pending);
    pending = share->share3 + waiting;
    waiting = share->share5;
    carry = share->share7;
    if constexpr (kLeftToRight) {
      const uint32_t code = out.pattern & ((1u << kBits) - 1u);
      history = ((history << kBits) | code) & 0xFFu;
    } else {
      const uint32_t code = static_cast<uint32_t>(out.pattern) >> (8 - kBits);
      history = (history >> kBits) | (code << (8 - kBits));
    }
    in += inStep;
    slot += kDir;
    return out.pattern;
  }
};

// One template for the six kernels: kBits 1, 2, 4 and both directions;
// left-to-right lines use tables 0, right-to-left lines tables 1.
template <int kBits, bool kLeftToRight>
void HistoryDiffuseLine(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                        int32_t line, int16_t srcStep, HistoryDiffusionState* state) {
  constexpr int32_t kDir = kLeftToRight ? 1 : -1;
  const int32_t firstX = kLeftToRight ? dstStart : dstStart + count - 1;
  int16_t* const slot = HistoryErrorSlots(state) + 2 + firstX;
  const int32_t width = state->noise.width;
  const int32_t height = state->noise.height;
  const int32_t row = ((line % height) + height) % height;
  const auto* noise = static_cast<const int16_t*>(state->noise.block.data);

  HistoryStepper<kBits, kLeftToRight> step{};
  step.tables = state;
  step.noiseRow = noise + static_cast<ptrdiff_t>(row) * width;
  step.noiseWidth = width;
  // Left to right the counter starts at dstStart; right to left at the pixel
  // past the end, decreased before each use.
  step.column = (kLeftToRight ? dstStart : dstStart + count) % width;
  step.in = kLeftToRight ? src : src + static_cast<ptrdiff_t>(count - 1) * srcStep;
  step.inStep = kLeftToRight ? srcStep : -static_cast<ptrdiff_t>(srcStep);
  step.slot = slot;
  step.share = state->shares - SHARE_TABLE_MIN;  // error 0 until the first pixel
  step.carry = slot[-kDir];
  PackRun<kBits, kLeftToRight>(dst, dstStart, count, step);

  // As in the table method: the two pixels past the end take the last error.
  int16_t* const end = step.slot - kDir;
  const ShareEntry& last = *step.share;
  end[-kDir] = static_cast<int16_t>(last.share1 + step.pending);
  end[0] = static_cast<int16_t>(last.share3 + last.share1 + step.waiting);
  end[kDir] = static_cast<int16_t>(step.carry);
}

Status ReleaseHistoryDiffusion(common::MemBlock* block) {
  if (block->data != nullptr) {
    auto* state = static_cast<HistoryDiffusionState*>(common::MemLock(block));
    if (state->noise.block.data != nullptr) common::MemFree(&state->noise.block);
    common::MemFree(block);
  }
  block->data = nullptr;
  return kOk;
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
  if (common::MemAlloc(static_cast<uint32_t>(cells * 2), &state->noise.block) != kOk) {
    return ERR_NOMEMORY;
  }
  CopyArray16(values, static_cast<int16_t*>(state->noise.block.data), static_cast<uint32_t>(cells));
  state->noise.width = width;
  state->noise.height = height;
  RETURN_IF_ERROR(ReadTablePair(table, 2, "HTTHRESHOLD000", state->thresholds));
  RETURN_IF_ERROR(ReadTablePair(table, 3, "HTERRISZERO000", state->noiseGate));
  for (int32_t t = 0; t < 2; ++t) {
    for (int32_t h = 0; h < 256; ++h) {
      state->noiseMask[t][h] = static_cast<int16_t>(state->noiseGate[t][h] == 0 ? -1 : 0);
    }
  }
  return kOk;
}

ShareEntry MakeShares(int32_t error) {
  // |7e| stays below 2^15 for e in -256 … 255, so no share needs clamping.
  return {static_cast<int16_t>(7 * error), static_cast<int16_t>(5 * error),
          static_cast<int16_t>((3 * error) & ~1), static_cast<int16_t>(error)};
}

Status SetUpHistoryDiffusion(const MethodInitParams* params, HistoryDiffusionState* state) {
  RETURN_IF_ERROR(CheckLevels(params));
  RETURN_IF_ERROR(ReadToneCurve(params, state->toneCurve));
  RETURN_IF_ERROR(ReadComponentTables(params, state));
  state->slotCount = params->maxPixels + 4;
  const int32_t wrap = LineWrapValue(params);
  if (wrap == ERR_INVALID) return ERR_INVALID;
  state->lineWrap = wrap;
  state->lastLine = 0;
  state->period = DIRECTION_PERIOD;
  state->directionRow = DirectionRow(params->component);
  for (int32_t e = SHARE_TABLE_MIN; e <= SHARE_TABLE_MAX; ++e) {
    state->shares[e - SHARE_TABLE_MIN] = MakeShares(Clamp(e, SHARE_MIN, SHARE_MAX));
  }

  const int32_t doubleWidth = IsDoubleWidth(params);
  if (doubleWidth == ERR_INVALID) return ERR_INVALID;
  const int32_t bits = params->outputBits;
  if (doubleWidth == 1) {
    if (bits != 2) return ERR_INVALID;
    BuildHistoryDoubleWidthTable((params->flags & 1u) != 0, state->levelTable);
  } else {
    if (bits != 1 && bits != 2 && bits != 4) return ERR_INVALID;
    // The level points divide by 2 * levels - 2.
    if (params->levels < 2) return ERR_INVALID;
    BuildHistoryLevelTable(bits, params->levels, state->levelTable);
  }
  switch (bits) {
    case 1:
      state->kernelRightToLeft = HistoryDiffuseLine<1, false>;
      state->kernelLeftToRight = HistoryDiffuseLine<1, true>;
      break;
    case 2:
      state->kernelRightToLeft = HistoryDiffuseLine<2, false>;
      state->kernelLeftToRight = HistoryDiffuseLine<2, true>;
      break;
    case 4:
      state->kernelRightToLeft = HistoryDiffuseLine<4, false>;
      state->kernelLeftToRight = HistoryDiffuseLine<4, true>;
      break;
    default:
      return ERR_INVALID;
  }
  return kOk;
}

Status InitHistoryDiffusion(const MethodInitParams* params, common::MemBlock* block) {
  // Zero-filled: the noise block starts empty too.
  return InitSlotRowMethod<HistoryDiffusionState>(params, block, SetUpHistoryDiffusion,
                                                  ReleaseHistoryDiffusion);
}

Status BinarizeHistoryDiffusion(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                                int32_t line, int16_t srcStep, common::MemBlock* block) {
  return RunSlotRowLine<HistoryDiffusionState>(
      block, count, dstStart, line, HistoryErrorSlots, [&](HistoryDiffusionState* state) {
        const HistoryDiffusionKernel kernel = ScansLeftToRight(state->directionRow, line)
                                                  ? state->kernelLeftToRight
                                                  : state->kernelRightToLeft;
        kernel(src, dst, count, dstStart, line, srcStep, state);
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
    InitHistoryDiffusion,
    BinarizeHistoryDiffusion,
    ReleaseHistoryDiffusion,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace dotrune
