// Packing of one run into the two bit-packed lines of a component pair, both
// advanced in one pass: whole bytes are assembled in a register and stored
// once; only the partly covered first and last bytes of the run are merged
// with the bits already in the lines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dotrune {

// Mask of the field that pixel `slot` (0 = leftmost) of a byte occupies.
template <int kBits>
constexpr uint32_t PairPixelField(int32_t slot) {
  return ((1u << kBits) - 1u) << (8 - kBits - slot * kBits);
}

// Runs `pixel(x)` over pixels first … first + count − 1 in scan order and packs
// its results into the two lines. A result holds in byte j the pixel's code
// for line j replicated over every field; the packer keeps the field of pixel
// x. A null line is not written (its codes are computed and dropped). `first`
// must be >= 0.
template <int kBits, bool kRightToLeft, class PixelFn>
inline void PackPairRun(uint8_t* const (&lines)[2], int32_t first, int32_t count, PixelFn&& pixel) {
  static_assert(kBits == 1 || kBits == 2 || kBits == 4, "packed fields of 1, 2 or 4 bits");
  constexpr size_t kLines = 2;
  constexpr int32_t kPerByte = 8 / kBits;
  constexpr uint32_t kByteCopies = 0x101u;
  if (count <= 0) return;
  const int32_t last = first + count - 1;
  const int32_t firstByte = first / kPerByte;
  const int32_t lastByte = last / kPerByte;

  const auto store = [&lines](int32_t byteIndex, uint32_t bits, uint32_t covered) {
    for (size_t j = 0; j < kLines; ++j) {
      uint8_t* const line = lines[j];
      if (line == nullptr) continue;
      const uint32_t lineBits = (bits >> (8 * j)) & 0xFFu;
      line[byteIndex] = covered == 0xFFu
                            ? static_cast<uint8_t>(lineBits)
                            : static_cast<uint8_t>((line[byteIndex] & ~covered) | lineBits);
    }
  };
  // A byte that the run covers only in part: pixels lo … hi of it.
  const auto partial = [&](int32_t byteIndex, int32_t lo, int32_t hi) {
    const int32_t base = byteIndex * kPerByte;
    uint32_t bits = 0;
    uint32_t covered = 0;
    if constexpr (kRightToLeft) {
      for (int32_t x = hi; x >= lo; --x) {
        const uint32_t field = PairPixelField<kBits>(x - base);
        bits |= pixel(x) & (field * kByteCopies);
        covered |= field;
      }
    } else {
      for (int32_t x = lo; x <= hi; ++x) {
        const uint32_t field = PairPixelField<kBits>(x - base);
        bits |= pixel(x) & (field * kByteCopies);
        covered |= field;
      }
    }
    store(byteIndex, bits, covered);
  };
  const auto whole = [&](int32_t byteIndex) {
    const int32_t base = byteIndex * kPerByte;
    uint32_t bits = 0;
    if constexpr (kRightToLeft) {
      for (int32_t k = kPerByte - 1; k >= 0; --k) {
        bits |= pixel(base + k) & (PairPixelField<kBits>(k) * kByteCopies);
      }
    } else {
      for (int32_t k = 0; k < kPerByte; ++k) {
        bits |= pixel(base + k) & (PairPixelField<kBits>(k) * kByteCopies);
      }
    }
    store(byteIndex, bits, 0xFFu);
  };

  if (firstByte == lastByte) {
    partial(firstByte, first, last);
    return;
  }
  const bool firstWhole = first == firstByte * kPerByte;
  const bool lastWhole = last == lastByte * kPerByte + kPerByte - 1;
  if constexpr (kRightToLeft) {
    if (lastWhole) {
      whole(lastByte);
    } else {
      partial(lastByte, lastByte * kPerByte, last);
    }
    for (int32_t b = lastByte - 1; b > firstByte; --b) whole(b);
    if (firstWhole) {
      whole(firstByte);
    } else {
      partial(firstByte, first, firstByte * kPerByte + kPerByte - 1);
    }
  } else {
    if (firstWhole) {
      whole(firstByte);
    } else {
      partial(firstByte, first, firstByte * kPerByte + kPerByte - 1);
    }
    for (int32_t b = firstByte + 1; b < lastByte; ++b) whole(b);
    if (lastWhole) {
      whole(lastByte);
    } else {
      partial(lastByte, lastByte * kPerByte, last);
    }
  }
}

}  // namespace dotrune
