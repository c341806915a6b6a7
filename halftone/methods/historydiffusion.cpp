// Error diffusion with dot-history thresholds and noise: the codes of the last
// pixels printed select a threshold offset and, unless gated, add a value of a
// noise tile; shares, quantiser and thresholds are all tables built at init.
#include "halftone/methods/historydiffusion.h"

#include <cstddef>
#include <cstdint>

#include "halftone/methodparams.h"
#include "halftone/methods/directionpattern.h"
#include "halftone/methods/errorslots.h"
#include "halftone/methods/kernelpick.h"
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

// One template for the six kernels: kBits 1, 2, 4 and both directions;
// left-to-right lines use tables 0, right-to-left lines tables 1.
template <int kBits, bool kLeftToRight>
void HistoryDiffuseLine(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                        int32_t line, int16_t srcStep, HistoryDiffusionState* state) {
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

  QuantiserShape shape{};
  RETURN_IF_ERROR(ChooseQuantiser(params, &shape));
  if (shape.doubleWidth) {
    BuildHistoryDoubleWidthTable(shape.leftDotOnly, state->levelTable);
  } else {
    BuildHistoryLevelTable(shape.bits, shape.levels, state->levelTable);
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
};

}  // namespace dotrune
