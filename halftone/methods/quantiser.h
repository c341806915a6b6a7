// Parts the error-diffusion quantisers share: an output code repeated over
// the fields of a byte, the quantiser's output entry and the noise tile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/memblock.h"
#include "common/status.h"
#include "halftone/methodparams.h"
#include "halftone/methodservices.h"

namespace dotrune {

// `code` repeated in every `bits`-wide field of a byte: the packer keeps the
// field of the pixel it stores, whichever that is.
constexpr uint8_t RepeatCode(int32_t bits, int32_t code) {
  uint32_t pattern = 0;
  for (int32_t shift = 0; shift < 8; shift += bits) pattern |= static_cast<uint32_t>(code) << shift;
  return static_cast<uint8_t>(pattern);
}

// Quantiser output for one value: the code repeated in every field of a byte,
// and the level the code prints.
struct OutputEntry {
  uint8_t pattern;
  int16_t value;
};

// Error e spread in sixteenths: 7/16 ahead, 5/16, 3/16 and 1/16 on the next
// line.
struct ShareEntry {
  int16_t share7;
  int16_t share5;
  int16_t share3;  // 3e with its lowest bit cleared
  int16_t share1;
};

constexpr int16_t ClampShare(int32_t value) {
  return static_cast<int16_t>(value > INT16_MAX ? INT16_MAX
                                                : (value < INT16_MIN ? INT16_MIN : value));
}

// The shares of error e, each kept to 16 bits.
constexpr ShareEntry MakeShares(int32_t error) {
  return {ClampShare(7 * error), ClampShare(5 * error), ClampShare((3 * error) & ~1),
          ClampShare(error)};
}

// The running values of a line whose error is spread in sixteenths
// (ShareEntry), kept by the kernels' per-pixel steppers, which derive from it.
template <bool kLeftToRight>
struct SixteenthsRun {
  static constexpr int32_t kDir = kLeftToRight ? 1 : -1;

  const uint8_t* in;
  ptrdiff_t inStep;
  int16_t* slot;    // slot of the current pixel
  int32_t carry;    // 7/16 share for the next pixel of the line
  int32_t pending;  // 1/16 and 3/16 shares waiting for slot x - d
  int32_t waiting;  // 5/16 share waiting for slot x
  int32_t fraction1;
  int32_t fraction2;

  // Starts at the first pixel in scan order of pixels dstStart … dstStart +
  // count − 1, whose input bytes are at src + k × srcStep and whose slots are
  // slots[x + 2].
  void Start(const uint8_t* src, int32_t count, int32_t dstStart, int16_t srcStep, int16_t* slots) {
    const int32_t firstX = kLeftToRight ? dstStart : dstStart + count - 1;
    slot = slots + 2 + firstX;
    in = kLeftToRight ? src : src + static_cast<ptrdiff_t>(count - 1) * srcStep;
    inStep = kLeftToRight ? srcStep : -static_cast<ptrdiff_t>(srcStep);
    carry = slot[-kDir];  // left beside this end by the previous line
  }
  // Spreads the current pixel's shares and moves on to the next pixel.
  void Spread(const ShareEntry& shares) {
    slot[-2 * kDir] = static_cast<int16_t>(shares.share1 + pending);
    pending = shares.share3 + waiting;
    waiting = shares.share5;
    carry = shares.share7;
    in += inStep;
    slot += kDir;
  }
  // After the last pixel, whose shares were `last`: the two pixels beyond the
  // end count as having its error; the carried share waits just past the end
  // for a line scanned the other way.
  void Finish(const ShareEntry& last) {
    int16_t* const end = slot - kDir;
    end[-kDir] = static_cast<int16_t>(last.share1 + pending);
    end[0] = static_cast<int16_t>(last.share3 + last.share1 + waiting);
    end[kDir] = static_cast<int16_t>(carry);
  }
};

// What a line method's quantiser is built for: double-width output (2 bits,
// a pixel's two dots) or `levels` evenly spaced levels in 1, 2 or 4 bits.
struct QuantiserShape {
  bool doubleWidth;
  bool leftDotOnly;  // FLAG_LEFT_DOT_ONLY
  int32_t bits;
  int32_t levels;
};

// The shape a component asks for; ERR_INVALID when the resolutions, the
// depth or the level count do not make one.
inline common::Status ChooseQuantiser(const MethodInitParams* params, QuantiserShape* shape) {
  const int32_t doubleWidth = IsDoubleWidth(params);
  if (doubleWidth == common::ERR_INVALID) return common::ERR_INVALID;
  shape->doubleWidth = doubleWidth == 1;
  shape->leftDotOnly = (params->flags & FLAG_LEFT_DOT_ONLY) != 0;
  shape->bits = params->outputBits;
  shape->levels = params->levels;
  if (shape->doubleWidth) return shape->bits == 2 ? common::kOk : common::ERR_INVALID;
  if (shape->bits != 1 && shape->bits != 2 && shape->bits != 4) return common::ERR_INVALID;
  // The level spacing divides by levels - 1.
  return shape->levels >= 2 ? common::kOk : common::ERR_INVALID;
}

// A noise tile of width × height values, row after row; the element type is
// the method's (signed bytes or 16-bit values).
struct NoiseTile {
  int32_t width;
  int32_t height;
  common::MemBlock data;
};

// The tile row that line `line` reads (negative lines wrap as well).
inline int32_t NoiseRowOfLine(int32_t line, int32_t height) {
  return ((line % height) + height) % height;
}

}  // namespace dotrune
