// Passes over a stretch of a diffused line that run after its pixels, so that
// the per-pixel loop does only what the next pixel waits for: the next line's
// error slots from the pixels' errors, and the packed dots from the pixels'
// patterns. Each pass is built for every instruction set (KernelSet); the
// plain one is the definition the vector ones are tested against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "halftone/methods/kernelset.h"
#include "halftone/methods/runpacker.h"

namespace dotrune {

#if defined(__SSE2__)
// Sixteen lanes of 0x00 or 0xFF as two bytes of dots, lane 0 in the most
// significant bit: the 16-bit sums at bytes 0 and 8 of the result.
inline __m128i DotBytesOfMask(__m128i mask) {
  const __m128i weights = _mm_set_epi8(1, 2, 4, 8, 16, 32, 64, static_cast<char>(128), 1, 2, 4, 8,
                                       16, 32, 64, static_cast<char>(128));
  return _mm_sad_epu8(_mm_and_si128(mask, weights), _mm_setzero_si128());
}

// Four DotBytesOfMask results, in order, as eight consecutive bytes.
inline void StoreDotBytes(uint8_t* out, __m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i words = _mm_packs_epi32(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}
#endif

// The next line's slots from the 7/16 shares (7e, exact) of consecutive
// pixels in memory order, sevens[k] being pixel x0 + k: out[j] = share1 +
// share3 + share5 of the three pixels that send their shares to it, the 1/16
// share coming from two pixels on in the scan direction (left to right:
// out[j] takes 5e of pixel j, 3e (even) of j + 1 and e of j + 2; right to
// left the reverse). 16-bit arithmetic, wrapping like the slots; e is 7e
// times the inverse of 7 modulo 2^16, exact for a multiple of 7.
inline constexpr uint32_t kInverseOf7 = 28087;  // 7 × 28087 = 3 × 65536 + 1

template <bool kLeftToRight, KernelSet kSet>
inline void SpreadErrors(const int16_t* sevens, int16_t* out, int32_t count) {
  int32_t j = 0;
#if defined(__SSE2__)
  if constexpr (kSet == KernelSet::kSse2) {
    // 5e and 3e straight from 7e: multiples of the inverse, exact modulo 2^16.
    const __m128i even = _mm_set1_epi16(-2);
    const auto times = [](uint32_t factor) {
      return _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(factor * kInverseOf7)));
    };
    const __m128i oneOf = times(1), threeOf = times(3), fiveOf = times(5);
    const auto load = [sevens](int32_t at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(sevens + at));
    };
    for (; j + 8 <= count; j += 8) {
      const __m128i five = _mm_mullo_epi16(load(kLeftToRight ? j : j + 2), fiveOf);
      const __m128i three = _mm_and_si128(_mm_mullo_epi16(load(j + 1), threeOf), even);
      const __m128i one = _mm_mullo_epi16(load(kLeftToRight ? j + 2 : j), oneOf);
      const __m128i sum = _mm_add_epi16(_mm_add_epi16(one, three), five);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), sum);
    }
  }
#endif
  const auto error = [sevens](int32_t at) {
    return static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<uint16_t>(sevens[at]) * kInverseOf7));
  };
  for (; j < count; ++j) {
    const int32_t five = kLeftToRight ? error(j) : error(j + 2);
    const int32_t one = kLeftToRight ? error(j + 2) : error(j);
    out[j] = static_cast<int16_t>(one + ((3 * error(j + 1)) & ~1) + 5 * five);
  }
}

// Packs pixels first … first + count − 1 of a kBits line from their
// patterns (code repeated in every field; patterns[k] is pixel first + k),
// keeping the other bits of the edge bytes.
template <int kBits, KernelSet kSet>
inline void PackPatterns(uint8_t* dst, int32_t first, int32_t count, const uint8_t* patterns) {
  const auto scalar = [dst, patterns, first](int32_t from, int32_t n) {
    PackRun<kBits, true>(dst, from, n,
                         [patterns, first](int32_t x) -> uint32_t { return patterns[x - first]; });
  };
#if defined(__SSE2__)
  if constexpr (kSet == KernelSet::kSse2) {
    // Groups of 64 pixels from the first multiple of 8, which starts a byte.
    constexpr int32_t kGroup = 64;
    const int32_t end = first + count;
    const int32_t start = (first + 7) & ~7;
    const int32_t groups = start < end ? (end - start) / kGroup : 0;
    if (groups > 0) {
      if (start > first) scalar(first, start - first);
      const uint8_t* in = patterns + (start - first);
      uint8_t* out = dst + start * kBits / 8;
      const auto load = [](const uint8_t* p, int32_t k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      };
      for (int32_t g = 0; g < groups; ++g, in += kGroup, out += kGroup * kBits / 8) {
        if constexpr (kBits == 1) {
          StoreDotBytes(out, DotBytesOfMask(load(in, 0)), DotBytesOfMask(load(in, 1)),
                        DotBytesOfMask(load(in, 2)), DotBytesOfMask(load(in, 3)));
        } else if constexpr (kBits == 2) {
          // Each pixel keeps its field; the four of a byte are or-ed down.
          const __m128i fields = _mm_set1_epi32(0x030C30C0);
          __m128i bytes[4];
          for (int32_t k = 0; k < 4; ++k) {
            __m128i v = _mm_and_si128(load(in, k), fields);
            v = _mm_or_si128(v, _mm_srli_epi32(v, 16));
            v = _mm_or_si128(v, _mm_srli_epi32(v, 8));
            bytes[k] = _mm_and_si128(v, _mm_set1_epi32(0xFF));
          }
          const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes[0], bytes[1]),
                                                  _mm_packs_epi32(bytes[2], bytes[3]));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
        } else {
          const __m128i fields = _mm_set1_epi16(0x0FF0);
          for (int32_t k = 0; k < 4; k += 2) {
            __m128i low = _mm_and_si128(load(in, k), fields);
            __m128i high = _mm_and_si128(load(in, k + 1), fields);
            low = _mm_and_si128(_mm_or_si128(low, _mm_srli_epi16(low, 8)), _mm_set1_epi16(0xFF));
            high = _mm_and_si128(_mm_or_si128(high, _mm_srli_epi16(high, 8)), _mm_set1_epi16(0xFF));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * k), _mm_packus_epi16(low, high));
          }
        }
      }
      const int32_t done = start + groups * kGroup;
      if (done < end) scalar(done, end - done);
      return;
    }
  }
#endif
  scalar(first, count);
}

// An address the compiler must take as it is: it is not folded back into the
// sum it came from, so the loads through it keep their place, and stores
// through two such addresses are not merged.
template <typename T>
inline T* Opaque(T* pointer) {
#if defined(__GNUC__)
  __asm__("" : "+r"(pointer));
#endif
  return pointer;
}

// Pixels per stretch: the stretches after the first start at multiples of it.
inline constexpr int32_t kStretch = 256;
// Entries between two lanes' rows of shares in a stretch (see
// DiffuseLanesInStretches): two beyond each end of the stretch.
inline constexpr int32_t kShareRow = kStretch + 4;

// Pixels k = 0 … n − 1 of a stretch in scan order, two at a time, as
// `pixel(k, fraction)`: the pixel a stretch starts with takes `even`, the
// next `odd`, and so on, so that each carries its own state from two pixels
// back without a move between them; after an odd count the two are swapped
// for the next stretch.
template <bool kLeftToRight, typename Pixel>
inline void ScanStretch(ptrdiff_t n, ptrdiff_t& even, ptrdiff_t& odd, Pixel&& pixel) {
  if constexpr (kLeftToRight) {
    ptrdiff_t k = 0;
    for (; k + 2 <= n; k += 2) {
      pixel(k, even);
      pixel(k + 1, odd);
    }
    if (k < n) {
      pixel(k, even);
      std::swap(even, odd);
    }
  } else {
    ptrdiff_t k = n - 1;
    for (; k >= 1; k -= 2) {
      pixel(k, even);
      pixel(k - 1, odd);
    }
    if (k == 0) {
      pixel(0, even);
      std::swap(even, odd);
    }
  }
}

// A diffused line of pixels dstStart … dstStart + count − 1 in stretches of
// memory order, taken in the line's scan direction, for kLanes components
// at once whose lines have the same start, count and direction: `stretch(c0,
// n, sevens, patterns)` scans pixels c0 … c0 + n − 1 of every lane in that
// direction and leaves the 7/16 share of lane l's pixel c0 + k in
// sevens[l][k] and its pattern in patterns[l][k] (the rows lie at fixed
// distances: sevens[l] is sevens[0] + l × kShareRow, patterns[l] is
// patterns[0] + l × kStretch); then each lane's slots that
// the stretch's errors reach (slot of pixel x: slots[l][x + 2]) and its
// packed dots follow. Across stretches the two pixels before one lend their
// shares; after the line's last pixel the two missing pixels beyond the end
// count as having its error. The slot just past the end, which takes the
// last carry, is the caller's.
template <int kBits, bool kLeftToRight, KernelSet kSet, size_t kLanes, typename Stretch>
inline void DiffuseLanesInStretches(uint8_t* const (&dsts)[kLanes], int32_t dstStart, int32_t count,
                                    int16_t* const (&slots)[kLanes], Stretch&& stretch) {
  // shares[l][2 + k] is pixel c0 + k; two entries on each side.
  int16_t shares[kLanes][kShareRow];
  uint8_t patterns[kLanes][kStretch];
  int16_t* sevens[kLanes];
  uint8_t* patternRows[kLanes];
  for (size_t l = 0; l < kLanes; ++l) {
    sevens[l] = shares[l] + 2;
    patternRows[l] = patterns[l];
  }
  // Shares of the two pixels before a stretch, in memory order.
  int16_t before[kLanes][2] = {};
  const int32_t end = dstStart + count;
  if constexpr (kLeftToRight) {
    for (int32_t c0 = dstStart; c0 < end;) {
      const int32_t edge = (c0 / kStretch + 1) * kStretch;
      const int32_t c1 = end < edge ? end : edge;
      const int32_t n = c1 - c0;
      for (size_t l = 0; l < kLanes; ++l) {
        shares[l][0] = before[l][0];
        shares[l][1] = before[l][1];
      }
      stretch(c0, n, sevens, patternRows);
      const bool last = c1 == end;
      for (size_t l = 0; l < kLanes; ++l) {
        int16_t* const s = shares[l];
        if (last) s[n + 2] = s[n + 3] = s[n + 1];
        // Slots c0 - 2 … c1 - 3, and at the end also c1 - 2 and c1 - 1.
        SpreadErrors<true, kSet>(s, slots[l] + c0, last ? n + 2 : n);
        PackPatterns<kBits, kSet>(dsts[l], c0, n, patterns[l]);
        before[l][0] = s[n];
        before[l][1] = s[n + 1];
      }
      c0 = c1;
    }
  } else {
    for (int32_t c1 = end; c1 > dstStart;) {
      const int32_t edge = (c1 - 1) / kStretch * kStretch;
      const int32_t c0 = dstStart > edge ? dstStart : edge;
      const int32_t n = c1 - c0;
      for (size_t l = 0; l < kLanes; ++l) {
        shares[l][n + 2] = before[l][0];
        shares[l][n + 3] = before[l][1];
      }
      stretch(c0, n, sevens, patternRows);
      const bool last = c0 == dstStart;
      for (size_t l = 0; l < kLanes; ++l) {
        int16_t* const s = shares[l];
        if (last) s[0] = s[1] = s[2];
        // Slots c0 + 2 … c1 + 1, and at the end also c0 and c0 + 1.
        const int32_t from = last ? 0 : 2;
        SpreadErrors<false, kSet>(s + from, slots[l] + 2 + c0 + from, n + 2 - from);
        PackPatterns<kBits, kSet>(dsts[l], c0, n, patterns[l]);
        before[l][0] = s[2];
        before[l][1] = s[3];
      }
      c1 = c0;
    }
  }
}

// One component's line (DiffuseLanesInStretches with one lane):
// `stretch(c0, n, sevens, patterns)` for that line alone.
template <int kBits, bool kLeftToRight, KernelSet kSet, typename Stretch>
inline void DiffuseInStretches(uint8_t* dst, int32_t dstStart, int32_t count, int16_t* slots,
                               Stretch&& stretch) {
  uint8_t* const dsts[1] = {dst};
  int16_t* const rows[1] = {slots};
  DiffuseLanesInStretches<kBits, kLeftToRight, kSet, 1>(
      dsts, dstStart, count, rows,
      [&stretch](int32_t c0, int32_t n, int16_t* const(&sevens)[1], uint8_t* const(&patterns)[1]) {
        stretch(c0, n, sevens[0], patterns[0]);
      });
}

// The fractions (sum & 15) of two lanes' pixels around a stretch, for the
// pair kernels: row l, entry 2 + k is pixel c0 + k, and the two entries
// each side hold the two pixels scanned before the stretch, carried from the
// last stretch (0 at the line's start). A pixel reads the entry two pixels
// back in scan order and writes its own.
template <bool kLeftToRight, size_t kLanes>
struct StretchFractions {
  ptrdiff_t rows[kLanes][kStretch + 4];
  ptrdiff_t carried[kLanes][2] = {};

  // Before the stretch of n pixels.
  void Enter(int32_t n) {
    for (size_t l = 0; l < kLanes; ++l) {
      ptrdiff_t* const row = rows[l];
      if constexpr (kLeftToRight) {
        row[0] = carried[l][0];
        row[1] = carried[l][1];
      } else {
        row[n + 2] = carried[l][0];
        row[n + 3] = carried[l][1];
      }
    }
  }
  // After it.
  void Leave(int32_t n) {
    for (size_t l = 0; l < kLanes; ++l) {
      const ptrdiff_t* const row = rows[l];
      carried[l][0] = kLeftToRight ? row[n] : row[2];
      carried[l][1] = kLeftToRight ? row[n + 1] : row[3];
    }
  }
};

}  // namespace dotrune
