// Packing of one run of n-bit dots into bit-packed lines, for every method
// that writes packed output: the caller's pixel routine yields each pixel's
// codes in scan order; whole bytes are assembled in a register and stored
// once, and only the partly covered bytes at the two ends of the run are
// merged with the bits already in the line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dotrune {

// Bits of pixel field `pos` (0 = most significant) in a byte of kBits-wide fields.
template <int kBits>
constexpr uint8_t FieldMask(int32_t pos) {
  return static_cast<uint8_t>(((1u << kBits) - 1u) << (8 - kBits * (pos + 1)));
}

// The edge helper: stores the bits of `value` selected by `mask` into *byte,
// keeping the rest; a full mask stores the byte whole.
inline void MergeByte(uint8_t* byte, uint8_t value, uint8_t mask) {
  *byte = mask == 0xFFu ? value : static_cast<uint8_t>((*byte & ~mask) | (value & mask));
}

// Runs `pixel(x)` once per pixel x of first … first + count − 1, in increasing
// order when kLeftToRight, else decreasing, and packs what it returns into
// kLines lines at once: byte j of the result holds the pixel's code for line j
// repeated in every kBits-wide field, and the packer keeps the field of pixel
// x. With more than one line, a null line is not written (its codes are
// computed and dropped). Needs first >= 0; an empty run writes nothing.
template <int kBits, bool kLeftToRight, size_t kLines, typename Pixel>
inline void PackLines(uint8_t* const (&lines)[kLines], int32_t first, int32_t count,
                      Pixel&& pixel) {
  static_assert(kBits == 1 || kBits == 2 || kBits == 4, "1, 2 or 4 bits per pixel");
  static_assert(kLines == 1 || kLines == 2, "one line or a pair");
  constexpr int32_t kPerByte = 8 / kBits;
  constexpr int kShift = kBits == 1 ? 3 : (kBits == 2 ? 2 : 1);
  // A field's mask in every line's byte of the result.
  constexpr uint32_t kCopies = kLines == 1 ? 1u : 0x101u;
  if (count <= 0) return;
  const int32_t last = first + count - 1;
  const int32_t firstByte = first >> kShift;
  const int32_t lastByte = last >> kShift;
  const int32_t firstPos = first & (kPerByte - 1);
  const int32_t lastPos = last & (kPerByte - 1);

  const auto store = [&lines](int32_t byte, uint32_t bits, uint8_t covered) {
    for (size_t j = 0; j < kLines; ++j) {
      uint8_t* const line = lines[j];
      if constexpr (kLines > 1) {
        if (line == nullptr) continue;
      }
      MergeByte(line + byte, static_cast<uint8_t>(bits >> (8 * j)), covered);
    }
  };
  // Pixels from … to (fields of one byte), merged with the byte's other bits.
  const auto partial = [&](int32_t byte, int32_t from, int32_t to) {
    const int32_t base = byte * kPerByte;
    uint32_t bits = 0;
    uint8_t covered = 0;
    if constexpr (kLeftToRight) {
      for (int32_t pos = from; pos <= to; ++pos) {
        bits |= pixel(base + pos) & (FieldMask<kBits>(pos) * kCopies);
        covered = static_cast<uint8_t>(covered | FieldMask<kBits>(pos));
      }
    } else {
      for (int32_t pos = to; pos >= from; --pos) {
        bits |= pixel(base + pos) & (FieldMask<kBits>(pos) * kCopies);
        covered = static_cast<uint8_t>(covered | FieldMask<kBits>(pos));
      }
    }
    store(byte, bits, covered);
  };
  const auto whole = [&](int32_t byte) {
    const int32_t base = byte * kPerByte;
    uint32_t bits = 0;
    if constexpr (kLeftToRight) {
      for (int32_t pos = 0; pos < kPerByte; ++pos) {
        bits |= pixel(base + pos) & (FieldMask<kBits>(pos) * kCopies);
      }
    } else {
      for (int32_t pos = kPerByte - 1; pos >= 0; --pos) {
        bits |= pixel(base + pos) & (FieldMask<kBits>(pos) * kCopies);
      }
    }
    store(byte, bits, 0xFFu);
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

// One line: PackLines with kLines 1.
template <int kBits, bool kLeftToRight, typename Pixel>
inline void PackRun(uint8_t* dst, int32_t first, int32_t count, Pixel&& pixel) {
  uint8_t* const lines[1] = {dst};
  PackLines<kBits, kLeftToRight>(lines, first, count, pixel);
}

}  // namespace dotrune
