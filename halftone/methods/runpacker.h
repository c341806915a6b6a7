// Packing of one run of n-bit dots into a bit-packed line: the caller's stepper
// yields each pixel's code pattern in scan order; whole bytes are assembled in
// a register and stored once, edge bytes keep the bits of pixels outside the run.
#pragma once

#include <cstdint>

namespace dotrune {

// Bits of pixel field `pos` (0 = most significant) in a byte of kBits-wide fields.
template <int kBits>
constexpr uint8_t FieldMask(int pos) {
  return static_cast<uint8_t>(((1u << kBits) - 1u) << (8 - kBits * (pos + 1)));
}

// Runs `step` once per pixel of dstStart … dstStart + count − 1, in increasing
// order when kLeftToRight, else decreasing. `step()` returns the pixel's
// output code repeated in every kBits-wide field of a byte; the packer keeps
// the pixel's own field. Needs dstStart >= 0 and count >= 1.
template <int kBits, bool kLeftToRight, typename Step>
inline void PackRun(uint8_t* dst, int32_t dstStart, int32_t count, Step& step) {
  static_assert(kBits == 1 || kBits == 2 || kBits == 4, "1, 2 or 4 bits per pixel");
  constexpr int kPerByte = 8 / kBits;
  constexpr int kShift = kBits == 1 ? 3 : (kBits == 2 ? 2 : 1);
  const int32_t first = dstStart;
  const int32_t last = dstStart + count - 1;
  const int32_t firstByte = first >> kShift;
  const int32_t lastByte = last >> kShift;
  const int firstPos = static_cast<int>(first & (kPerByte - 1));
  const int lastPos = static_cast<int>(last & (kPerByte - 1));

  // Pixels from..to (inclusive) of one byte, merged with the byte's other bits.
  const auto partial = [&](int32_t byte, int from, int to) {
    uint8_t bits = 0;
    uint8_t mask = 0;
    if constexpr (kLeftToRight) {
      for (int pos = from; pos <= to; ++pos) {
        bits = static_cast<uint8_t>(bits | (step() & FieldMask<kBits>(pos)));
        mask = static_cast<uint8_t>(mask | FieldMask<kBits>(pos));
      }
    } else {
      for (int pos = to; pos >= from; --pos) {
        bits = static_cast<uint8_t>(bits | (step() & FieldMask<kBits>(pos)));
        mask = static_cast<uint8_t>(mask | FieldMask<kBits>(pos));
      }
    }
    dst[byte] = static_cast<uint8_t>((dst[byte] & ~mask) | bits);
  };
  const auto whole = [&](int32_t byte) {
    uint8_t bits = 0;
    if constexpr (kLeftToRight) {
      for (int pos = 0; pos < kPerByte; ++pos) {
        bits = static_cast<uint8_t>(bits | (step() & FieldMask<kBits>(pos)));
      }
    } else {
      for (int pos = kPerByte - 1; pos >= 0; --pos) {
        bits = static_cast<uint8_t>(bits | (step() & FieldMask<kBits>(pos)));
      }
    }
    dst[byte] = bits;
  };

  if (firstByte == lastByte) {
    if (firstPos == 0 && lastPos == kPerByte - 1) {
      whole(firstByte);
    } else {
      partial(firstByte, firstPos, lastPos);
    }
    return;
  }
  // Bytes fully inside the run; the edge bytes are partial only when the run
  // starts or ends inside them.
  const int32_t innerFirst = firstPos == 0 ? firstByte : firstByte + 1;
  const int32_t innerLast = lastPos == kPerByte - 1 ? lastByte : lastByte - 1;
  if constexpr (kLeftToRight) {
    if (firstPos != 0) partial(firstByte, firstPos, kPerByte - 1);
    for (int32_t byte = innerFirst; byte <= innerLast; ++byte) whole(byte);
    if (lastPos != kPerByte - 1) partial(lastByte, 0, lastPos);
  } else {
    if (lastPos != kPerByte - 1) partial(lastByte, 0, lastPos);
    for (int32_t byte = innerLast; byte >= innerFirst; --byte) whole(byte);
    if (firstPos != 0) partial(firstByte, firstPos, kPerByte - 1);
  }
}

}  // namespace dotrune
