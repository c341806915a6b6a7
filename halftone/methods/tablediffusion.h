// Error diffusion with a precomputed quantisation table (registry indexes 2
// and 3): the method's state record, its table builders and its descriptor.
#pragma once

#include <cstdint>

#include "common/memblock.h"
#include "common/status.h"
#include "halftone/methoddescriptor.h"
#include "halftone/methods/errorslots.h"
#include "halftone/methods/kernelset.h"
#include "halftone/methods/quantiser.h"

namespace dotrune {

struct MethodInitParams;

inline constexpr int32_t QUANT_TABLE_ENTRIES = 512;
// Sums a line can reach with a tone curve of 0 … 4080 and errors of at most
// 128 levels: −2304 … 6399, from a multiple of 16.
inline constexpr int32_t CARRY_TABLE_ENTRIES = 8704 + 16;

// One accumulated value's output: the four error shares, already weighted
// (sixteenths of a level), and the output code repeated in every field of a
// byte. Sixteen bytes, so the kernel finds entry (s >> 4) & 511 at byte
// offset s & 0x1FF0. Padded rather than over-aligned: the state block comes
// from the C allocator, which promises only max_align_t (8 on some hosts).
struct QuantEntry : ShareEntry {
  uint8_t pattern;
  uint8_t padding[7];
};
static_assert(sizeof(QuantEntry) == 16);

// The component's method state; `slotCount` 16-bit error slots follow the
// record in the same block (ErrorSlots).
struct TableDiffusionState : SlotRowHeader<TableDiffusionState> {
  const uint8_t* directionRow;
  QuantEntry quantTable[QUANT_TABLE_ENTRIES];
  int16_t toneCurve[256];  // input byte -> ink in sixteenths of a level
  // The 7/16 share of every sum s the lines can reach, from carryLow (a
  // multiple of 16) on: carryBySum[s - carryLow] = share7 of entry (s >> 4)
  // & 511. Filled when
  // the curve and the table keep every sum inside it (carrySpan > 0), so
  // that the share for the next pixel is one load once the carry is known;
  // the other shares follow from it (share7 = 7e).
  int32_t carryLow;
  int32_t carrySpan;    // 0: the kernels go through the quantisation entry
  KernelSet kernelSet;  // of the passes after the pixels: kBestKernelSet from init
  int16_t carryBySum[CARRY_TABLE_ENTRIES];
  uint8_t patternBySum[CARRY_TABLE_ENTRIES];  // pattern of entry (s >> 4) & 511, likewise
  // toneCurve[v] - carryLow, with carrySpan > 0: a sum less carryLow indexes
  // both tables and keeps the sum's fraction in its low four bits.
  int16_t toneFromLow[256];
};

// Fills the carry table when every reachable sum fits it, else sets
// carrySpan 0; needs the quantisation table and the tone curve.
void PrepareCarryTable(TableDiffusionState* state);

// Builders of the quantisation table: uniform levels (dotSwap false), the
// same with the level 1/2 dot swap (dotSwap true, effective for levels > 3),
// and the fixed double-width tables. `levels` must be 2 … 2^bits.
void BuildLevelQuantTable(int32_t bits, int32_t levels, bool dotSwap, QuantEntry* table);
void BuildDoubleWidthQuantTable(bool tableA, QuantEntry* table);

extern const MethodDescriptor kTableDiffusion;

}  // namespace dotrune
