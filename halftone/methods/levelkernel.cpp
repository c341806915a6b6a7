// Line kernels and quantiser tables of the per-level-weights error diffusion:
// one template over bit depth and scan direction.
#include "halftone/methods/levelkernel.h"

#include <algorithm>
#include <cstddef>

#include "halftone/methods/kernelpick.h"
#include "halftone/methods/quantiser.h"
#include "halftone/methods/runpacker.h"

namespace dotrune::leveldiffusion {
namespace {

template <int kBits, bool kLeftToRight>
void LevelDiffuse(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart, int32_t line,
                  int16_t srcStep, LevelDiffusionState* state) {
  if (count <= 0) return;
  constexpr int32_t d = kLeftToRight ? 1 : -1;
  int16_t* const slot = ErrorSlots(state) + 2;  // slot[x] is the slot of pixel x
  const int32_t* const curve = state->toneCurve;
  const LevelWeights* const levelWeights = state->levelWeights;
  const OutputEntry* const levelTable = state->levelTable;
  const int32_t shift = state->shift;
  const int32_t fracMask = state->fracMask;

  const int32_t firstPixel = kLeftToRight ? dstStart : dstStart + count - 1;
  const ptrdiff_t step = kLeftToRight ? srcStep : -static_cast<ptrdiff_t>(srcStep);
  const uint8_t* input = kLeftToRight ? src : src + static_cast<ptrdiff_t>(count - 1) * srcStep;

  const int32_t noiseWidth = state->noise.width;
  const int32_t noiseHeight = state->noise.height;
  const int8_t* const noiseRow =
      static_cast<const int8_t*>(state->noise.data.data) +
      static_cast<ptrdiff_t>(NoiseRowOfLine(line, noiseHeight)) * noiseWidth;
  int32_t column = firstPixel % noiseWidth;

  int32_t carry = slot[firstPixel - d];  // c: share for the next pixel of the line
  int32_t pending1 = 0;                  // P1, P2: shares waiting for a slot
  int32_t pending2 = 0;
  int32_t frac1 = 0;  // h1, h2: fraction remainders of the last two pixels
  int32_t frac2 = 0;
  int32_t previous = curve[*input];
  const LevelWeights* weights = levelWeights;
  int32_t error = 0;

  int32_t x = firstPixel;
  const auto pixel = [&](int32_t /*x*/) -> uint8_t {
    const int32_t in = *input;
    input += step;
    const int32_t cv = curve[in];
    const int32_t acc = slot[x] + frac2 + carry + cv;
    frac2 = frac1;
    frac1 = acc & fracMask;
    const int32_t value = acc >> shift;
    weights = &levelWeights[std::clamp((previous + cv) >> (shift + 1), 0, 255)];
    previous = cv;
    const int32_t threshold = weights->threshold + noiseRow[column];
    column += d;
    if constexpr (kLeftToRight) {
      if (column == noiseWidth) column = 0;
    } else {
      if (column < 0) column = noiseWidth - 1;
    }
    // A white pixel never prints, whatever error has built up.
    const int32_t index = in != 0 ? ((value - threshold) & (LEVEL_TABLE_SIZE - 1)) : 0;
    const OutputEntry& entry = levelTable[index];
    error = value - entry.value;
    slot[x - 2 * d] = Wrap16(weights->w[3] * error + pending1);
    pending1 = Wrap16(weights->w[2] * error + pending2);
    pending2 = Wrap16(weights->w[1] * error);
    carry = Wrap16(weights->w[0] * error);
    x += d;
    return entry.pattern;
  };
  PackRun<kBits, kLeftToRight>(dst, dstStart, count, pixel);

  // The two pixels beyond the end count as having the last pixel's error; the
  // carried share waits just past the end for a line scanned the other way.
  const int32_t lastPixel = kLeftToRight ? dstStart + count - 1 : dstStart;
  slot[lastPixel - d] = Wrap16(weights->w[3] * error + pending1);
  slot[lastPixel] = Wrap16((weights->w[2] + weights->w[3]) * error + pending2);
  slot[lastPixel + d] = Wrap16(carry);
}

}  // namespace

void BuildUniformLevelTable(OutputEntry* table, int32_t outputBits, int32_t levels) {
  // Odd points are the output levels 0 … 255, even points the bounds between
  // them; point 0 and point 2L lie outside 0 … 255.
  int32_t points[2 * 256 + 1];
  const int32_t count = 2 * levels;
  for (int32_t k = 0; k <= count; ++k) {
    points[k] = (255 * (k - 1) + levels - 1) / (2 * (levels - 1));
  }
  for (int32_t i = 0; i < LEVEL_TABLE_SIZE; ++i) {
    int32_t level = 0;
    if (i >= LEVEL_TABLE_NEGATIVE) {
      level = 0;
    } else if (i >= points[count - 1]) {
      level = levels - 1;
    } else {
      for (int32_t j = 0; j < count; ++j) {
        if (points[j] <= i && i < points[j + 1]) {
          level = j / 2;
          break;
        }
      }
    }
    table[i].pattern = RepeatCode(outputBits, level);
    table[i].value = static_cast<int16_t>(points[2 * level + 1]);
  }
}

void BuildDoubleWidthLevelTable(OutputEntry* table, bool leftDotOnly) {
  // Codes in 2-bit fields: 2 = left dot, 3 = both dots.
  // clang-format off
  struct Band { int32_t end; uint8_t codeA; int16_t valueA; uint8_t codeB; int16_t valueB; };
  constexpr Band kBands[] = {
      // end   A: code value   B: code value
      {  64,      0,    0,        0,    0},
      { 128,      0,    0,        2,  128},
      { 192,      2,  255,        2,  128},
      { 640,      2,  255,        3,  255},
      {1024,      0,    0,        0,    0},
  };
  // clang-format on
  int32_t i = 0;
  for (const Band& band : kBands) {
    for (; i < band.end; ++i) {
      table[i].pattern = RepeatCode(2, leftDotOnly ? band.codeA : band.codeB);
      table[i].value = leftDotOnly ? band.valueA : band.valueB;
    }
  }
}

LevelKernel SelectLevelKernel(int32_t outputBits, bool rightToLeft) {
  return PickKernel<LevelKernel>(outputBits, !rightToLeft, [](auto bits, auto leftToRight) {
    return &LevelDiffuse<decltype(bits)::value, decltype(leftToRight)::value>;
  });
}

}  // namespace dotrune::leveldiffusion
