// Error diffusion with dot-history thresholds and noise (registry index 4):
// the method's state record, its table builders and its descriptor.
#pragma once

#include <cstdint>

#include "common/memblock.h"
#include "common/status.h"
#include "halftone/methoddescriptor.h"
#include "halftone/methods/errorslots.h"
#include "halftone/methods/kernelset.h"
#include "halftone/methods/quantiser.h"

namespace dotrune {

// Index ranges of the prepared tables: errors e and quantiser inputs v.
// Errors are clamped to SHARE_MIN … SHARE_MAX; the share table runs on to
// SHARE_TABLE_MIN … SHARE_TABLE_MAX with the end entries repeated, so that
// the kernel clamps the amount before the quantiser answers, not the error
// after it.
inline constexpr int32_t SHARE_MIN = -256;
inline constexpr int32_t SHARE_MAX = 255;
inline constexpr int32_t SHARE_TABLE_MIN = SHARE_MIN - 255;
inline constexpr int32_t SHARE_TABLE_MAX = SHARE_MAX + 255;
inline constexpr int32_t LEVEL_MIN = -384;
inline constexpr int32_t LEVEL_MAX = 639;
// Differences d = amount - level of the kernels without the 16-bit wrap:
// amounts -2048 … 2047 (a 16-bit sum in whole levels), levels 0 … 255.
inline constexpr int32_t DIFF_MIN = -2048 - 255;
inline constexpr int32_t DIFF_MAX = 2047;
inline constexpr int32_t AMOUNT_MIN = -2048;
inline constexpr int32_t AMOUNT_MAX = 2047;

// The threshold offsets and noise masks of the two histories that follow a
// history g when the next dot is blank (threshold, mask) or inked (each
// xor its flip), read before that dot is known.
struct HistoryChoice {
  int16_t threshold;
  int16_t thresholdFlip;
  int16_t mask;
  int16_t maskFlip;
};

// The threshold offset and noise mask of one history, side by side.
struct HistoryGate {
  int32_t threshold;
  int32_t mask;
};

// The quantiser entry of a kernel without the wrap at 2 or 4 bits: the level
// negated, the pattern, and the code in its place in the history.
struct LevelStep {
  int16_t negated;
  uint8_t pattern;
  uint8_t code;
};

// The carries of a one-bit pixel of the kernels without the wrap: for a blank
// pixel, and xor that for a dot.
struct SevenPair {
  int16_t blank;
  int16_t flip;
};

// The component's method state; `slotCount` 16-bit error slots follow the
// record in the same block (ErrorSlots).
struct HistoryDiffusionState : SlotRowHeader<HistoryDiffusionState> {
  int16_t toneCurve[256];  // input byte -> ink in sixteenths of a level
  const uint8_t* directionRow;
  NoiseTile noise;                                           // signed 16-bit values
  ShareEntry shares[SHARE_TABLE_MAX - SHARE_TABLE_MIN + 1];  // entry e - SHARE_TABLE_MIN
  OutputEntry levelTable[LEVEL_MAX - LEVEL_MIN + 1];         // entry v - LEVEL_MIN
  // Per direction: table 0 for left-to-right lines, table 1 for right-to-left.
  int16_t thresholds[2][256];
  int16_t noiseGate[2][256];  // non-zero: no noise after that dot pattern
  int16_t noiseMask[2][256];  // from noiseGate: -1 where noise is added, else 0
  // When the curve keeps every sum of a line inside 16 bits (exact > 0), the
  // one-bit kernels add without wrapping and take the carry of amount a and
  // level l as sevenOfDiff[a - l - DIFF_MIN] = share7 of the error clamped as
  // the share table clamps it.
  int32_t exact;
  KernelSet kernelSet;  // of the passes after the pixels: kBestKernelSet from init
  // One bit: input level l prints a dot where amount - threshold > dotBound[l]
  // (127; out of reach for white input).
  int32_t dotBound[256];
  int16_t sevenOfDiff[DIFF_MAX - DIFF_MIN + 1];
  // One bit: entry g of table t for the pixel after history g (left to
  // right: g's low 8 bits).
  HistoryChoice choices[2][256];
  // One bit: entry a - AMOUNT_MIN for amount a, from sevenOfDiff at a and
  // at a - 255.
  SevenPair sevenPairs[AMOUNT_MAX - AMOUNT_MIN + 1];
  // Two and four bits: thresholds[t][h] and noiseMask[t][h] as entry h, and
  // an offset added to the threshold of input level l: out of any amount's
  // reach for white input, else 0.
  HistoryGate gates[2][256];
  int32_t whiteOffset[256];
  // levelTable as LevelSteps, per direction: the code is the pattern's low
  // field in table 0 (left to right), its high field in table 1.
  LevelStep levelSteps[2][LEVEL_MAX - LEVEL_MIN + 1];
};

// Builders of the quantiser: `levels` (>= 2) evenly spaced levels at `bits`
// per pixel, or the fixed double-width tables.
void BuildHistoryLevelTable(int32_t bits, int32_t levels, OutputEntry* table);
void BuildHistoryDoubleWidthTable(bool tableA, OutputEntry* table);

extern const MethodDescriptor kHistoryDiffusion;

}  // namespace dotrune
