// The lookup kernels: one template over instruction set, channel count,
// source kind and destination kind, instantiated for every combination the
// conversions use and picked by one switch per call.
#include "color/convert/lookupcore.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "color/convert/inkseparation.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// AVX2 kernels are built on x86-64 and chosen at run time where the
// processor has the instructions.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
#define CHROMEXA_X86_VECTOR 1
#include <immintrin.h>
#endif

namespace chromexa {
namespace {

// A sign bit rather than a comparison in the choice of the tetrahedron, so
// that the compiler cannot turn it into a branch that noise would mispredict.
inline uint32_t SignBit(int32_t value) { return static_cast<uint32_t>(value) >> 31; }

// The tetrahedron of one point. Walking from the base point p0 along the
// axes from the largest fraction to the smallest, through corners p1, p2 and
// p3, the weighted sum (1 - h) p0 + (h - m) p1 + (m - l) p2 + l p3 of the
// sorted fractions h >= m >= l is the same integer as 65536 p0 + h (p1 - p0)
// + m (p2 - p1) + l (p3 - p2), so the rounded channel is
// p0 + ((h (p1 - p0) + m (p2 - p1) + l (p3 - p2) + 0x8000) >> 16). On ties
// the corner between equal fractions gets weight 0, so any order of them
// gives the same bytes.
#if defined(__SSE2__)
// The first N channels of a grid point in the low bytes of a vector, widened
// to 16 bits; the lanes past them are unspecified. Eight bytes are read: for
// seven channels from the point itself (the table then has at least seven
// channels, so the zero tail still covers the byte after the last corner),
// for six from two bytes before it (the block's header lies before the grid)
// and shifted down, so that nothing past the tail is read.
template <uint32_t N>
inline __m128i LoadCorner(const uint8_t* p) {
  __m128i bytes;
  if constexpr (N == 4) {
    uint32_t four;
    std::memcpy(&four, p, 4);
    bytes = _mm_cvtsi32_si128(static_cast<int32_t>(four));
  } else if constexpr (N == 6) {
    bytes = _mm_srli_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p - 2)), 2);
  } else {
    bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  }
  return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
}

// The two multiplier words of one point: (h ^ 0x8000) | (m ^ 0x8000) << 16
// and (l ^ 0x8000) | 0x8000 << 16, the sorted fractions biased into signed
// 16-bit lanes.
struct Weights {
  uint32_t upper;
  uint32_t lower;
};

// All channels of one point at once. The fractions (below 65536) enter the
// signed 16-bit multipliers less 32768, which a fourth product gives back:
// 32768 (d1 + d2 + d3) = -32768 (p0 - p3). Every pair of products fits a
// signed 32-bit lane. Result bytes past channel N-1 are unspecified.
template <uint32_t N>
inline __m128i InterpolateVector(const uint8_t* base, const uint32_t* corner, Weights w) {
  const __m128i weightsUpper = _mm_set1_epi32(static_cast<int32_t>(w.upper));
  const __m128i weightsLower = _mm_set1_epi32(static_cast<int32_t>(w.lower));
  const __m128i p0 = LoadCorner<N>(base);
  const __m128i p1 = LoadCorner<N>(base + corner[0]);
  const __m128i p2 = LoadCorner<N>(base + corner[1]);
  const __m128i p3 = LoadCorner<N>(base + corner[2]);
  const __m128i d1 = _mm_sub_epi16(p1, p0);
  const __m128i d2 = _mm_sub_epi16(p2, p1);
  const __m128i d3 = _mm_sub_epi16(p3, p2);
  const __m128i back = _mm_sub_epi16(p0, p3);
  const __m128i half = _mm_set1_epi32(0x8000);
  const auto sums = [&](__m128i d12, __m128i d3back) {
    const __m128i x =
        _mm_add_epi32(_mm_madd_epi16(d12, weightsUpper), _mm_madd_epi16(d3back, weightsLower));
    return _mm_srai_epi32(_mm_add_epi32(x, half), 16);
  };
  const __m128i first = sums(_mm_unpacklo_epi16(d1, d2), _mm_unpacklo_epi16(d3, back));
  __m128i second = first;
  if constexpr (N > 4) second = sums(_mm_unpackhi_epi16(d1, d2), _mm_unpackhi_epi16(d3, back));
  return _mm_packus_epi16(_mm_add_epi16(_mm_packs_epi32(first, second), p0), _mm_setzero_si128());
}

// Order codes and multiplier words of eight points from their fractions
// biased into signed 16-bit lanes (f ^ 0x8000): signed comparisons of the
// biased values order the fractions, and the middle one is the sum less the
// largest and the smallest (exact in wrapping 16-bit arithmetic).
inline void SortEight(const int16_t* f0, const int16_t* f1, const int16_t* f2, uint16_t* code,
                      uint32_t* upper, uint32_t* lower) {
  const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f0));
  const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f1));
  const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f2));
  const __m128i bits =
      _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(a0, a1), _mm_set1_epi16(1)),
                                _mm_and_si128(_mm_cmpgt_epi16(a1, a2), _mm_set1_epi16(2))),
                   _mm_and_si128(_mm_cmpgt_epi16(a0, a2), _mm_set1_epi16(4)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(code), bits);
  const __m128i high = _mm_max_epi16(a0, _mm_max_epi16(a1, a2));
  const __m128i low = _mm_min_epi16(a0, _mm_min_epi16(a1, a2));
  const __m128i middle =
      _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(a0, a1), a2), _mm_add_epi16(high, low));
  const __m128i unbiased = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(upper), _mm_unpacklo_epi16(high, middle));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(upper + 4), _mm_unpackhi_epi16(high, middle));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lower), _mm_unpacklo_epi16(low, unbiased));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lower + 4), _mm_unpackhi_epi16(low, unbiased));
}
#endif

template <uint32_t kValueBytes>
using ResultWord = std::conditional_t<kValueBytes == 4, uint32_t, uint64_t>;

// The table position of one colour key: ink levels, black separation and
// ink curves, then the level index of each axis.
struct TablePosition {
  const LookupLevel* level[3];  // of axis 0, 1 and 2
  uint32_t baseOffset;          // of the base grid point
};

inline TablePosition PositionOf(const InkCurves& ink, const LookupView& view, uint32_t key) {
  const InkAmounts inks = SeparateInks(ink, key >> 8 & 0xFF, key >> 16 & 0xFF, key >> 24);
  const LookupLevel* const e0 =
      &view.levelOfSum[static_cast<uint32_t>(inks.cyan) + static_cast<uint32_t>(inks.black)];
  const LookupLevel* const e1 =
      &view.levelOfSum[static_cast<uint32_t>(inks.magenta) + static_cast<uint32_t>(inks.black)];
  const LookupLevel* const e2 =
      &view.levelOfSum[static_cast<uint32_t>(inks.yellow) + static_cast<uint32_t>(inks.black)];
  return {{e0, e1, e2}, e0->offset[0] + e1->offset[1] + e2->offset[2]};
}

// The order code of three fractions (see LookupView).
inline uint32_t OrderCode(int32_t f0, int32_t f1, int32_t f2) {
  // Fractions lie in 0 .. 65535, so the differences cannot overflow.
  return SignBit(f1 - f0) | SignBit(f2 - f1) << 1 | SignBit(f2 - f0) << 2;
}

// One colour key worked out plainly, channel by channel; channels 0 .. N-1 in
// bytes 0 .. N-1 of the word in memory, the rest 0.
template <uint32_t N, uint32_t kValueBytes>
inline ResultWord<kValueBytes> ComputeColor(const InkCurves& ink, const LookupView& view,
                                            const uint8_t* grid, uint32_t key) {
  const TablePosition at = PositionOf(ink, view, key);
  const int32_t f0 = at.level[0]->fraction;
  const int32_t f1 = at.level[1]->fraction;
  const int32_t f2 = at.level[2]->fraction;
  const uint32_t code = OrderCode(f0, f1, f2);
  const int32_t high = std::max(f0, std::max(f1, f2));
  const int32_t low = std::min(f0, std::min(f1, f2));
  const int32_t middle = f0 + f1 + f2 - high - low;
  const uint8_t* const p0 = grid + at.baseOffset;
  const uint8_t* const p1 = p0 + view.corner[code][0];
  const uint8_t* const p2 = p0 + view.corner[code][1];
  const uint8_t* const p3 = p0 + view.corner[code][2];
  // Channel n goes to byte n of the word in memory, as the vector store does:
  // the word is only ever copied out byte-wise, on hosts of either order.
  ResultWord<kValueBytes> word = 0;
  uint8_t values[sizeof word] = {};
  for (uint32_t n = 0; n < N; ++n) {
    const int32_t x = high * (p1[n] - p0[n]) + middle * (p2[n] - p1[n]) + low * (p3[n] - p2[n]);
    values[n] = static_cast<uint8_t>(p0[n] + ((x + 0x8000) >> 16));
  }
  std::memcpy(&word, values, sizeof word);
  return word;
}

#if defined(__SSE2__)
// Sixteen four-channel results (channel 0 first in each) spread to four
// planes by a byte transpose; returns the pixels done.
inline int32_t StoreFourPlanes(const uint32_t* results, int32_t count, uint8_t* const* planes) {
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i* const in = reinterpret_cast<const __m128i*>(results + i);
    const __m128i a0 = _mm_loadu_si128(in);
    const __m128i a1 = _mm_loadu_si128(in + 1);
    const __m128i a2 = _mm_loadu_si128(in + 2);
    const __m128i a3 = _mm_loadu_si128(in + 3);
    const __m128i t0 = _mm_unpacklo_epi8(a0, a1);
    const __m128i t1 = _mm_unpackhi_epi8(a0, a1);
    const __m128i t2 = _mm_unpacklo_epi8(a2, a3);
    const __m128i t3 = _mm_unpackhi_epi8(a2, a3);
    const __m128i u0 = _mm_unpacklo_epi8(t0, t1);
    const __m128i u1 = _mm_unpackhi_epi8(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi8(t2, t3);
    const __m128i u3 = _mm_unpackhi_epi8(t2, t3);
    // v0: channel 0 of pixels 0-7, then channel 1; v1: channels 2 and 3; v2, v3
    // the same for pixels 8-15.
    const __m128i v0 = _mm_unpacklo_epi8(u0, u1);
    const __m128i v1 = _mm_unpackhi_epi8(u0, u1);
    const __m128i v2 = _mm_unpacklo_epi8(u2, u3);
    const __m128i v3 = _mm_unpackhi_epi8(u2, u3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[0] + i), _mm_unpacklo_epi64(v0, v2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[1] + i), _mm_unpackhi_epi64(v0, v2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[2] + i), _mm_unpacklo_epi64(v1, v3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[3] + i), _mm_unpackhi_epi64(v1, v3));
  }
  return i;
}

// Channels 0-7 of eight eight-byte results, two channels per vector: v[0]
// holds channel 0 of the eight pixels, then channel 1; v[1] channels 2 and
// 3, and so on.
inline void TransposeEight(const __m128i* in, __m128i* v) {
  const __m128i a0 = _mm_loadu_si128(in);
  const __m128i a1 = _mm_loadu_si128(in + 1);
  const __m128i a2 = _mm_loadu_si128(in + 2);
  const __m128i a3 = _mm_loadu_si128(in + 3);
  // Pixels (0, 2) and (1, 3) paired per channel, then 0-3 in order.
  const __m128i s0 = _mm_unpacklo_epi8(a0, a1);
  const __m128i s1 = _mm_unpackhi_epi8(a0, a1);
  const __m128i s2 = _mm_unpacklo_epi8(a2, a3);
  const __m128i s3 = _mm_unpackhi_epi8(a2, a3);
  const __m128i t0 = _mm_unpacklo_epi8(s0, s1);  // channels 0-3 of pixels 0-3
  const __m128i t1 = _mm_unpackhi_epi8(s0, s1);  // channels 4-7 of pixels 0-3
  const __m128i t2 = _mm_unpacklo_epi8(s2, s3);  // channels 0-3 of pixels 4-7
  const __m128i t3 = _mm_unpackhi_epi8(s2, s3);
  v[0] = _mm_unpacklo_epi32(t0, t2);
  v[1] = _mm_unpackhi_epi32(t0, t2);
  v[2] = _mm_unpacklo_epi32(t1, t3);
  v[3] = _mm_unpackhi_epi32(t1, t3);
}

// Sixteen six- or seven-channel results spread to N planes; returns the
// pixels done.
template <uint32_t N>
inline int32_t StoreWidePlanes(const uint64_t* results, int32_t count, uint8_t* const* planes) {
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i low[4];
    __m128i high[4];
    TransposeEight(reinterpret_cast<const __m128i*>(results + i), low);
    TransposeEight(reinterpret_cast<const __m128i*>(results + i + 8), high);
    for (uint32_t n = 0; n < N; ++n) {
      const __m128i plane = n % 2 == 0 ? _mm_unpacklo_epi64(low[n / 2], high[n / 2])
                                       : _mm_unpackhi_epi64(low[n / 2], high[n / 2]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[n] + i), plane);
    }
  }
  return i;
}
#endif

// Source bytes of one pixel as a colour key. The byte offsets are passed by
// value so that the loop keeps them in registers.
struct SourceBytes {
  uint8_t red, green, blue, gray;
};

// How a kernel call reads its keys, chosen once per call from the source
// kind and byte offsets. Red, green and blue at three consecutive offsets
// sit in one 32-bit word that shifts or masks into the key (on little-endian
// hosts; elsewhere, and for other offsets, byte by byte). The word starts one
// byte before the first of the three when there is one; otherwise it takes
// the byte after the last, which for the last pixel of a run may lie past the
// source, so that pixel is read byte by byte; with a stride of 0 or less that
// byte may lie past the source for other pixels too, so such runs are read
// byte by byte.
enum class KeyForm : uint8_t {
  kGray,
  kBytes,
  kAscending,       // red, green, blue in bytes 1-3 of the word that starts before red
  kAscendingNext,   // red at offset 0: in bytes 0-2 of the word that starts at red
  kDescending,      // blue, green, red in bytes 1-3 of the word that starts before blue
  kDescendingNext,  // blue at offset 0: in bytes 0-2 of the word that starts at blue
};

inline uint32_t LoadWord(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

template <KeyForm F>
inline uint32_t KeyOf(const uint8_t* pixel, SourceBytes at) {
  if constexpr (F == KeyForm::kGray) {
    return pixel[at.gray] * 0x01010100u;
  } else if constexpr (F == KeyForm::kAscending) {
    return LoadWord(pixel + at.red - 1) & 0xFFFFFF00u;
  } else if constexpr (F == KeyForm::kAscendingNext) {
    return LoadWord(pixel) << 8;
  } else if constexpr (F == KeyForm::kDescending) {
    return __builtin_bswap32(LoadWord(pixel + at.blue - 1)) << 8;
  } else if constexpr (F == KeyForm::kDescendingNext) {
    return __builtin_bswap32(LoadWord(pixel + at.blue)) & 0xFFFFFF00u;
  } else {
    return MakeColorKey(pixel[at.red], pixel[at.green], pixel[at.blue]);
  }
}

// The form that reads a source kind byte by byte.
constexpr KeyForm ByteForm(SourceKind source) {
  return source == SourceKind::kGray ? KeyForm::kGray : KeyForm::kBytes;
}

KeyForm KeyFormOf(SourceKind source, SourceBytes at, ptrdiff_t stride) {
  if (source == SourceKind::kGray) return KeyForm::kGray;
  if constexpr (std::endian::native == std::endian::little) {
    if (at.green == at.red + 1 && at.blue == at.red + 2) {
      if (at.red > 0) return KeyForm::kAscending;
      if (stride > 0) return KeyForm::kAscendingNext;
    }
    if (at.green == at.blue + 1 && at.red == at.blue + 2) {
      if (at.blue > 0) return KeyForm::kDescending;
      if (stride > 0) return KeyForm::kDescendingNext;
    }
  }
  return KeyForm::kBytes;
}

// The cache index of a key (CacheIndex), for keys whose low byte is 0.
inline uint32_t IndexOfKey(uint32_t key) { return ((key >> 8) & 0xF0Fu) | ((key >> 20) & 0xF0u); }

// The colour keys of `count` pixels from `src` on, each change of colour
// numbered without a branch: a repeated colour takes the number of the change
// it repeats (resultOf), and change j's key goes to changedKey[j] (and with
// kIndex its cache index to changedIndex[j]). Returns the number of changes;
// `previousKey` carries the last key.
template <KeyForm F, bool kIndex>
uint32_t NumberChanges(const uint8_t* src, ptrdiff_t stride, SourceBytes at, int32_t count,
                       uint32_t changes, uint32_t* previousKey, uint32_t* changedKey,
                       [[maybe_unused]] uint32_t* changedIndex, uint16_t* resultOf) {
  uint32_t previous = *previousKey;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t key = KeyOf<F>(src, at);
    src += stride;
    changes += key != previous ? 1 : 0;
    previous = key;
    changedKey[changes] = key;
    if constexpr (kIndex) changedIndex[changes] = IndexOfKey(key);
    resultOf[i] = static_cast<uint16_t>(changes);
  }
  *previousKey = previous;
  return changes;
}

using NumberChangesFn = uint32_t (*)(const uint8_t*, ptrdiff_t, SourceBytes, int32_t, uint32_t,
                                     uint32_t*, uint32_t*, uint32_t*, uint16_t*);

template <bool kIndex>
NumberChangesFn NumberChangesOf(KeyForm form) {
  switch (form) {
    case KeyForm::kGray:
      return &NumberChanges<KeyForm::kGray, kIndex>;
    case KeyForm::kAscending:
      return &NumberChanges<KeyForm::kAscending, kIndex>;
    case KeyForm::kAscendingNext:
      return &NumberChanges<KeyForm::kAscendingNext, kIndex>;
    case KeyForm::kDescending:
      return &NumberChanges<KeyForm::kDescending, kIndex>;
    case KeyForm::kDescendingNext:
      return &NumberChanges<KeyForm::kDescendingNext, kIndex>;
    case KeyForm::kBytes:
      break;
  }
  return &NumberChanges<KeyForm::kBytes, kIndex>;
}

#if defined(CHROMEXA_X86_VECTOR)
// The key pass eight pixels at a time with AVX2, for sources whose pixels
// lie 1 to 4 bytes apart (every packed RGB and gray layout read forwards).
// Four pixels fill at most 16 bytes, so each half of a 256-bit vector takes
// one 16-byte load and one byte shuffle, the same in both halves, builds the
// four keys; the key before each comes from a lane rotation. Changed lanes
// are packed to the front by a permutation and their running numbers added
// from tables indexed by the eight change bits.
struct ChangeTables {
  uint8_t order[256][8];   // lanes of the set bits of the index, lowest first
  uint8_t number[256][8];  // bits set at or below each lane
};

constexpr ChangeTables MakeChangeTables() {
  ChangeTables t{};
  for (uint32_t bits = 0; bits < 256; ++bits) {
    uint32_t set = 0;
    for (uint32_t lane = 0; lane < 8; ++lane) {
      if ((bits >> lane & 1) != 0) t.order[bits][set++] = static_cast<uint8_t>(lane);
      t.number[bits][lane] = static_cast<uint8_t>(set);
    }
  }
  return t;
}

constexpr ChangeTables kChangeTables = MakeChangeTables();

// The byte shuffle that makes four keys from four pixels `stride` bytes
// apart: key bytes 1, 2, 3 are red, green and blue, byte 0 is zero.
inline void KeyShuffle(ptrdiff_t stride, uint8_t red, uint8_t green, uint8_t blue,
                       uint8_t* control) {
  for (uint32_t k = 0; k < 4; ++k) {
    const auto base = static_cast<uint32_t>(stride) * k;
    control[4 * k] = 0x80;
    control[4 * k + 1] = static_cast<uint8_t>(base + red);
    control[4 * k + 2] = static_cast<uint8_t>(base + green);
    control[4 * k + 3] = static_cast<uint8_t>(base + blue);
  }
}

// Numbers the changes of the first pixels of `count` from `src` on, as
// NumberChanges does, and writes the cache index of change j to
// changedIndex[j]; stops before a group of eight whose loads would reach
// `limit` (the first byte past the source). Returns the pixels done.
__attribute__((target("avx2,popcnt"))) int32_t NumberChangesAvx2(
    const uint8_t* src, ptrdiff_t stride, const uint8_t* control, const uint8_t* limit,
    int32_t count, uint32_t* changesInOut, uint32_t* previousKey, uint32_t* changedKey,
    uint32_t* changedIndex, uint16_t* resultOf) {
  // Bytes read by a group: the second load starts four pixels on.
  const ptrdiff_t span = 4 * stride + 16;
  if (limit - src < span) return 0;
  const int32_t groups =
      std::min(count / 8, static_cast<int32_t>((limit - src - span) / (8 * stride)) + 1);
  const __m128i controlHalf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(control));
  const __m256i shuffle = _mm256_broadcastsi128_si256(controlHalf);
  const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  const __m256i lastLane = _mm256_set1_epi32(7);
  const __m256i lowMask = _mm256_set1_epi32(0xF0F);
  const __m256i highMask = _mm256_set1_epi32(0xF0);
  __m256i previous = _mm256_set1_epi32(static_cast<int32_t>(*previousKey));
  uint32_t changes = *changesInOut;
  for (int32_t g = 0; g < groups; ++g) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * stride));
    src += 8 * stride;
    const __m256i keys =
        _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), shuffle);
    const __m256i before =
        _mm256_blend_epi32(_mm256_permutevar8x32_epi32(keys, rotate), previous, 1);
    previous = _mm256_permutevar8x32_epi32(keys, lastLane);
    const auto same = static_cast<uint32_t>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(keys, before))));
    const uint32_t bits = ~same & 0xFF;
    const __m256i order = _mm256_cvtepu8_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kChangeTables.order[bits])));
    const __m256i index = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(keys, 8), lowMask),
                                          _mm256_and_si256(_mm256_srli_epi32(keys, 20), highMask));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(changedKey + changes + 1),
                        _mm256_permutevar8x32_epi32(keys, order));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(changedIndex + changes + 1),
                        _mm256_permutevar8x32_epi32(index, order));
    const __m128i number = _mm_add_epi16(
        _mm_cvtepu8_epi16(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kChangeTables.number[bits]))),
        _mm_set1_epi16(static_cast<int16_t>(changes)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(resultOf), number);
    resultOf += 8;
    changes += static_cast<uint32_t>(__builtin_popcount(bits));
  }
  *previousKey = static_cast<uint32_t>(_mm256_cvtsi256_si32(previous));
  *changesInOut = changes;
  return groups * 8;
}

// The memo probe of pass 3 eight listed colours at a time: their keys and
// memo entries gathered, the entries' values copied to missValue whether they
// match or not, the memo slot of each kept in memoSlot for the fill after the
// computation, and the colours the memo lacks listed in computeOf. Returns
// the colours probed (whole groups of eight); `computes` counts the listed.
template <uint32_t kValueBytes>
__attribute__((target("avx2,popcnt"))) uint32_t MemoProbeAvx2(
    const ColorMemoOf<kValueBytes>& memo, const uint32_t* changedKey, const uint16_t* missOf,
    uint32_t misses, ResultWord<kValueBytes>* missValue, uint32_t* memoSlot, uint16_t* computeOf,
    uint32_t* computes) {
  const auto* const base = reinterpret_cast<const uint8_t*>(memo.entries);
  const auto* const keyBase = reinterpret_cast<const int*>(changedKey);
  const __m256i one = _mm256_set1_epi32(1);
  uint32_t listed = *computes;
  uint32_t t = 0;
  for (; t + 8 <= misses; t += 8) {
    const __m256i change =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(missOf + t)));
    const __m256i key = _mm256_i32gather_epi32(keyBase, change, 4);
    const __m256i slot = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(key, 8), _mm256_set1_epi32(0x3F)),
                        _mm256_and_si256(_mm256_srli_epi32(key, 10), _mm256_set1_epi32(0x7C0))),
        _mm256_and_si256(_mm256_srli_epi32(key, 13), _mm256_set1_epi32(0xF800)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(memoSlot + t), slot);
    // Byte offsets of the entries: 8 or 12 bytes each.
    const __m256i offset =
        kValueBytes == 4 ? _mm256_slli_epi32(slot, 3)
                         : _mm256_add_epi32(_mm256_slli_epi32(slot, 3), _mm256_slli_epi32(slot, 2));
    const __m256i kept = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), offset, 1);
    if constexpr (kValueBytes == 4) {
      const __m256i values =
          _mm256_i32gather_epi32(reinterpret_cast<const int*>(base + 4), offset, 1);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(missValue + t), values);
    } else {
      const auto* const values = reinterpret_cast<const long long*>(base + 4);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(missValue + t),
                          _mm256_i32gather_epi64(values, _mm256_castsi256_si128(offset), 1));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(missValue + t + 4),
                          _mm256_i32gather_epi64(values, _mm256_extracti128_si256(offset, 1), 1));
    }
    const auto found = static_cast<uint32_t>(_mm256_movemask_ps(
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(kept, _mm256_or_si256(key, one)))));
    const uint32_t lacking = ~found & 0xFF;
    const __m128i order = _mm_add_epi16(
        _mm_cvtepu8_epi16(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kChangeTables.order[lacking]))),
        _mm_set1_epi16(static_cast<int16_t>(t)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(computeOf + listed), order);
    listed += static_cast<uint32_t>(__builtin_popcount(lacking));
  }
  *computes = listed;
  return t;
}
#endif

// Chunks that pass a memo by once it served fewer than one miss in eight
// after half its entries have been filled.
constexpr uint32_t kMemoIdleChunks = 32;

// The memo of a call whose curves are `curves`, or null without one. Entries
// made with other curves are dropped first, so that whatever the memo gives
// is what the table computation gives now.
template <uint32_t kValueBytes>
ColorMemoOf<kValueBytes>* AttachMemo(void* block, const uint8_t (*curves)[256]) {
  auto* const memo = static_cast<ColorMemoOf<kValueBytes>*>(block);
  if (memo == nullptr) return nullptr;
  if (memo->curvesKept != 1 || std::memcmp(memo->curves, curves, sizeof memo->curves) != 0) {
    if (memo->curvesKept == 1) std::memset(memo->entries, 0, sizeof memo->entries);
    std::memcpy(memo->curves, curves, sizeof memo->curves);
    memo->curvesKept = 1;
    memo->idleChunks = 0;
    memo->fills = 0;
  }
  return memo;
}

// Pixels are converted in chunks: first the results of a chunk are looked up
// into a local buffer, then stored to the destination. The lookup runs in
// passes so that the repeated-colour test takes no branch: on smooth images
// repeated and new colours alternate too irregularly to predict. Reading a
// chunk's pixels before writing any of them keeps in-place conversion
// (equal strides) correct.
constexpr int32_t kChunkPixels = 256;

// Runs shorter than this (single colours, short spans) go pixel by pixel:
// the chunk passes and the curve copy cost more than they save there.
constexpr int32_t kShortRun = 8;

// Channels 0 .. N-1 of `value` to pixel i of the destination.
template <uint32_t N, DestKind D>
inline void PutPixel(const uint8_t* value, uint8_t* const* planes, const uint8_t* offset,
                     uint8_t* dst, int32_t i) {
  if constexpr (D == DestKind::kPlanes) {
    for (uint32_t n = 0; n < N; ++n) planes[n][i] = value[n];
  } else if constexpr (D == DestKind::kChunky) {
    for (uint32_t n = 0; n < N; ++n) dst[offset[n]] = value[n];
  } else {
    const int32_t k = value[3];
    dst[offset[0]] = RecomposeChannel(value[0], k);
    dst[offset[1]] = RecomposeChannel(value[1], k);
    dst[offset[2]] = RecomposeChannel(value[2], k);
  }
}

// A short run, one pixel after the other as the lookup is defined, through
// the plain computation.
template <uint32_t N, SourceKind S, DestKind D>
void ShortRun(const LookupTables& tables, const SourceRun& run, const Destination& out,
              int32_t count) {
  constexpr uint32_t kValueBytes = N <= 4 ? 4 : 8;
  using Word = ResultWord<kValueBytes>;
  const InkCurves ink = {tables.cmyTable, tables.inkCurves[0], tables.inkCurves[1],
                         tables.inkCurves[2], tables.inkCurves[3]};
  const uint8_t* const grid = GridOf(*tables.lut);
  auto* const cache = static_cast<ColorCacheOf<kValueBytes>*>(tables.cache);
  const SourceBytes at = {run.red, run.green, run.blue, run.gray};
  uint32_t previousKey = kWhiteKey;
  Word current = 0;
  uint8_t* dst = out.pixels;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t key = KeyOf<ByteForm(S)>(run.pixels + i * run.stride, at);
    if (key != previousKey) {
      previousKey = key;
      const uint32_t index = IndexOfKey(key);
      cache->lastIndex = static_cast<int16_t>(index);
      CacheEntryOf<kValueBytes>& entry = cache->entries[index];
      if (entry.key == key) {
        std::memcpy(&current, entry.values, kValueBytes);
      } else {
        current = ComputeColor<N, kValueBytes>(ink, *tables.view, grid, key);
        entry.key = key;
        std::memcpy(entry.values, &current, kValueBytes);
      }
    }
    uint8_t value[kValueBytes];
    std::memcpy(value, &current, kValueBytes);
    PutPixel<N, D>(value, out.planes, out.offset, dst, i);
    if constexpr (D != DestKind::kPlanes) dst += out.stride;
  }
}

template <KernelSet K, uint32_t N, SourceKind S, DestKind D>
void LookupKernel(const LookupTables& tables, const SourceRun& run, const Destination& out,
                  int32_t count) {
  static_assert(N == 4 || N == 6 || N == 7);
  static_assert(D != DestKind::kRecomposedRgb || N == 4);
  if (count <= 0) return;
  if (count < kShortRun) {
    ShortRun<N, S, D>(tables, run, out, count);
    return;
  }
  constexpr uint32_t kValueBytes = N <= 4 ? 4 : 8;
  using Word = ResultWord<kValueBytes>;
  using Cache = ColorCacheOf<kValueBytes>;
  // The vector sets share everything but the key pass, which AVX2 runs
  // eight pixels at a time together with the cache indices.
  constexpr bool kVector = K != KernelSet::kPlain;
  constexpr bool kWideKeys = K == KernelSet::kAvx2;

  // The curves are copied into locals first: stores through byte pointers
  // could otherwise alias them. The five sit together so that one base
  // address reaches all of them.
  const LookupView& view = *tables.view;
  const uint8_t* const grid = GridOf(*tables.lut);
  alignas(64) uint8_t curves[5][256];
  std::memcpy(curves[0], tables.cmyTable, 256);
  std::memcpy(curves[1], tables.inkCurves, 4 * 256);
  const InkCurves ink = {curves[0], curves[1], curves[2], curves[3], curves[4]};
  Cache* const cache = static_cast<Cache*>(tables.cache);
  CacheEntryOf<kValueBytes>* const entries = cache->entries;
  uint32_t lastIndex = static_cast<uint16_t>(cache->lastIndex);
  ColorMemoOf<kValueBytes>* const memo = AttachMemo<kValueBytes>(tables.memo, curves);

  const uint8_t* src = run.pixels;
  const ptrdiff_t srcStride = run.stride;
  const SourceBytes at = {run.red, run.green, run.blue, run.gray};
  const KeyForm form = KeyFormOf(S, at, srcStride);
  const NumberChangesFn numberChanges = NumberChangesOf<kWideKeys>(form);
  const int32_t lastByBytes =
      form == KeyForm::kAscendingNext || form == KeyForm::kDescendingNext ? 1 : 0;
  // The AVX2 key pass reads whole 16-byte spans, never past the last byte
  // that a pixel of the run holds, and only forwards with pixels 1 to 4
  // bytes apart.
  [[maybe_unused]] bool wideKeys = false;
  [[maybe_unused]] alignas(16) uint8_t keyShuffle[16] = {};
  [[maybe_unused]] const uint8_t* sourceLimit = nullptr;
#if defined(CHROMEXA_X86_VECTOR)
  if constexpr (kWideKeys) {
    const SourceBytes keyAt =
        S == SourceKind::kGray ? SourceBytes{at.gray, at.gray, at.gray, 0} : at;
    const uint32_t last = std::max<uint32_t>(keyAt.red, std::max(keyAt.green, keyAt.blue));
    if (srcStride >= 1 && srcStride <= 4 && last < srcStride) {
      wideKeys = true;
      KeyShuffle(srcStride, keyAt.red, keyAt.green, keyAt.blue, keyShuffle);
      sourceLimit = src + (count - 1) * srcStride + last + 1;
    }
  }
#endif
  uint8_t* planes[N] = {};
  uint8_t offset[N] = {};
  for (uint32_t n = 0; n < N; ++n) {
    planes[n] = out.planes[n];
    offset[n] = out.offset[n];
  }
  uint8_t* dst = out.pixels;
  const ptrdiff_t dstStride = out.stride;

  uint32_t previousKey = kWhiteKey;
  Word current = 0;
  alignas(16) Word results[kChunkPixels];
  // Slot 0: the result carried in from before the chunk; slot j: the j-th
  // change of colour in the chunk.
  alignas(16) Word changed[kChunkPixels + 1];
  // Room for the eight keys and indices a group of the AVX2 key pass stores.
  uint32_t changedKey[kChunkPixels + 1 + 8];
  [[maybe_unused]] uint32_t changedIndex[kChunkPixels + 1 + 8];
  uint16_t resultOf[kChunkPixels];
  // The colours of a chunk that the cache does not hold: their change
  // number and cache entry; for the vector sets also the base point, the
  // biased fractions by axis, the order code and the multiplier words (room
  // for a last partial group of eight).
  uint16_t missOf[kChunkPixels];
  uint16_t missEntry[kChunkPixels];
  // Their results, and the misses the memo does not hold.
  alignas(16) Word missValue[kChunkPixels];
  // (Room for the eight that a group of the AVX2 memo probe stores.)
  uint16_t computeOf[kChunkPixels + 8];
  [[maybe_unused]] uint32_t memoSlot[kChunkPixels];
  [[maybe_unused]] uint32_t baseOf[kChunkPixels];
  [[maybe_unused]] alignas(16) int16_t fraction[3][kChunkPixels + 8];
  [[maybe_unused]] alignas(16) uint16_t codeOf[kChunkPixels + 8];
  [[maybe_unused]] alignas(16) uint32_t upper[kChunkPixels + 8];
  [[maybe_unused]] alignas(16) uint32_t lower[kChunkPixels + 8];
  for (int32_t done = 0; done < count; done += kChunkPixels) {
    const int32_t chunk = std::min(kChunkPixels, count - done);
    // Pass 1: the keys and the changes of colour.
    const int32_t fast = done + chunk < count ? chunk : chunk - lastByBytes;
    uint32_t changes = 0;
    int32_t keyed = 0;
#if defined(CHROMEXA_X86_VECTOR)
    if constexpr (kWideKeys) {
      if (wideKeys) {
        keyed = NumberChangesAvx2(src, srcStride, keyShuffle, sourceLimit, fast, &changes,
                                  &previousKey, changedKey, changedIndex, resultOf);
      }
    }
#endif
    changes = numberChanges(src + keyed * srcStride, srcStride, at, fast - keyed, changes,
                            &previousKey, changedKey, changedIndex, resultOf + keyed);
    if (fast < chunk) {
      changes = NumberChanges<ByteForm(S), kWideKeys>(src + fast * srcStride, srcStride, at, 1,
                                                      changes, &previousKey, changedKey,
                                                      changedIndex, resultOf + fast);
    }
    src += chunk * srcStride;
    // Pass 2: the new colours against the cache, in pixel order and without
    // a branch: a hit takes the entry's bytes, a miss is listed and its entry
    // marked as waiting by key bit 0 (always 0 in a real key) until pass 3
    // fills it. A waiting entry matches no key, so a colour met again before
    // then is listed again rather than read half-made; the entries end as a
    // lookup pixel by pixel leaves them.
    changed[0] = current;
    uint32_t misses = 0;
    for (uint32_t j = 1; j <= changes; ++j) {
      const uint32_t key = changedKey[j];
      if constexpr (kWideKeys) {
        lastIndex = changedIndex[j];
      } else {
        lastIndex = IndexOfKey(key);
      }
      CacheEntryOf<kValueBytes>& entry = entries[lastIndex];
      const uint32_t miss = entry.key != key ? 1 : 0;
      std::memcpy(&changed[j], entry.values, kValueBytes);
      entry.key = key | miss;
      missOf[misses] = static_cast<uint16_t>(j);
      missEntry[misses] = static_cast<uint16_t>(lastIndex);
      misses += miss;
    }
    // Pass 3: the listed colours looked up in the memo, the rest computed
    // (and kept in the memo), then their entries filled in order.
    uint32_t computes = misses;
    const bool useMemo = memo != nullptr && misses > 0 && memo->idleChunks == 0;
    if (useMemo) {
      computes = 0;
      uint32_t t = 0;
#if defined(CHROMEXA_X86_VECTOR)
      if constexpr (kWideKeys) {
        t = MemoProbeAvx2<kValueBytes>(*memo, changedKey, missOf, misses, missValue, memoSlot,
                                       computeOf, &computes);
      }
#endif
      for (; t < misses; ++t) {
        const uint32_t key = changedKey[missOf[t]];
        const uint32_t slot = MemoIndex(key);
        if constexpr (kWideKeys) memoSlot[t] = slot;
        const CacheEntryOf<kValueBytes>& kept = memo->entries[slot];
        const uint32_t hit = kept.key == (key | 1) ? 1 : 0;
        std::memcpy(&missValue[t], kept.values, kValueBytes);
        computeOf[computes] = static_cast<uint16_t>(t);
        computes += 1 - hit;
      }
      // A memo that has been filled for a while and still serves few of the
      // misses (noise) is passed by for a while.
      memo->fills = std::min(kMemoEntries, memo->fills + computes);
      if (memo->fills >= kMemoEntries / 2 && misses >= 32 && (misses - computes) * 8 < misses) {
        memo->idleChunks = kMemoIdleChunks;
      }
    } else if (memo != nullptr && memo->idleChunks > 0) {
      --memo->idleChunks;
    }
    // Without the memo every listed colour is computed in order and fills its
    // entry at once; with it the results wait in missValue for the fill below.
    const auto computeAll = [&](auto withMemo) {
      constexpr bool kWithMemo = decltype(withMemo)::value;
      const auto missOfCompute = [&](uint32_t u) { return kWithMemo ? computeOf[u] : u; };
      const auto keep = [&](uint32_t u, Word word) {
        const uint32_t t = missOfCompute(u);
        const uint32_t j = missOf[t];
        if constexpr (kWithMemo) {
          missValue[t] = word;
          const uint32_t key = changedKey[j];
          CacheEntryOf<kValueBytes>& kept = memo->entries[kWideKeys ? memoSlot[t] : MemoIndex(key)];
          kept.key = key | 1;
          std::memcpy(kept.values, &word, kValueBytes);
        } else {
          changed[j] = word;
          CacheEntryOf<kValueBytes>& entry = entries[missEntry[t]];
          entry.key = changedKey[j];
          std::memcpy(entry.values, &word, kValueBytes);
        }
      };
#if defined(__SSE2__)
      if constexpr (kVector) {
        // The table positions of all of them first, then their tetrahedra
        // eight at a time across vector lanes, then the interpolations: short
        // independent steps that the processor overlaps from colour to colour.
        for (uint32_t u = 0; u < computes; ++u) {
          const TablePosition position =
              PositionOf(ink, view, changedKey[missOf[missOfCompute(u)]]);
          baseOf[u] = position.baseOffset;
          for (uint32_t axis = 0; axis < 3; ++axis) {
            fraction[axis][u] = static_cast<int16_t>(position.level[axis]->fraction ^ 0x8000);
          }
        }
        for (uint32_t u = computes; u % 8 != 0; ++u) {
          fraction[0][u] = fraction[1][u] = fraction[2][u] = 0;
        }
        for (uint32_t u = 0; u < computes; u += 8) {
          SortEight(fraction[0] + u, fraction[1] + u, fraction[2] + u, codeOf + u, upper + u,
                    lower + u);
        }
        for (uint32_t u = 0; u < computes; ++u) {
          const __m128i bytes =
              InterpolateVector<N>(grid + baseOf[u], view.corner[codeOf[u]], {upper[u], lower[u]});
          Word word;
          if constexpr (kValueBytes == 4) {
            word = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
          } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&word), bytes);
            word &= ~uint64_t{0} >> (64 - 8 * N);
          }
          keep(u, word);
        }
      }
#endif
      if constexpr (K == KernelSet::kPlain) {
        for (uint32_t u = 0; u < computes; ++u) {
          keep(u,
               ComputeColor<N, kValueBytes>(ink, view, grid, changedKey[missOf[missOfCompute(u)]]));
        }
      }
      for (uint32_t t = 0; kWithMemo && t < misses; ++t) {
        const uint32_t j = missOf[t];
        changed[j] = missValue[t];
        CacheEntryOf<kValueBytes>& entry = entries[missEntry[t]];
        entry.key = changedKey[j];
        std::memcpy(entry.values, &missValue[t], kValueBytes);
      }
    };
    if (useMemo) {
      computeAll(std::true_type{});
    } else {
      computeAll(std::false_type{});
    }
    current = changed[changes];
    for (int32_t i = 0; i < chunk; ++i) results[i] = changed[resultOf[i]];

    int32_t stored = 0;
#if defined(__SSE2__)
    if constexpr (kVector && D == DestKind::kPlanes && N == 4) {
      stored = StoreFourPlanes(results, chunk, planes);
    } else if constexpr (kVector && D == DestKind::kPlanes) {
      stored = StoreWidePlanes<N>(results, chunk, planes);
    }
#endif
    for (int32_t i = stored; i < chunk; ++i) {
      uint8_t value[kValueBytes];
      std::memcpy(value, &results[i], kValueBytes);
      PutPixel<N, D>(value, planes, offset, dst, i);
      if constexpr (D != DestKind::kPlanes) dst += dstStride;
    }
    if constexpr (D == DestKind::kPlanes) {
      for (uint32_t n = 0; n < N; ++n) planes[n] += chunk;
    }
  }
  cache->lastIndex = static_cast<int16_t>(lastIndex);
}

using KernelFn = void (*)(const LookupTables&, const SourceRun&, const Destination&, int32_t);

template <KernelSet K, uint32_t N, DestKind D>
KernelFn PickSource(SourceKind source) {
  return source == SourceKind::kGray ? &LookupKernel<K, N, SourceKind::kGray, D>
                                     : &LookupKernel<K, N, SourceKind::kRgb, D>;
}

template <KernelSet K, uint32_t N>
KernelFn PickDest(SourceKind source, DestKind dest) {
  switch (dest) {
    case DestKind::kPlanes:
      return PickSource<K, N, DestKind::kPlanes>(source);
    case DestKind::kChunky:
      return PickSource<K, N, DestKind::kChunky>(source);
    case DestKind::kRecomposedRgb:
      if constexpr (N == 4) return PickSource<K, N, DestKind::kRecomposedRgb>(source);
      return nullptr;
  }
  return nullptr;
}

template <KernelSet K>
KernelFn PickChannels(uint32_t channels, SourceKind source, DestKind dest) {
  switch (channels) {
    case 4:
      return PickDest<K, 4>(source, dest);
    case 6:
      return PickDest<K, 6>(source, dest);
    case 7:
      return PickDest<K, 7>(source, dest);
    default:
      return nullptr;
  }
}

// Whether the processor runs AVX2 (and the population count that comes with
// it on every processor that has it).
bool ProcessorHasAvx2() {
#if defined(CHROMEXA_X86_VECTOR)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

KernelSet FastestSet() {
  if (ProcessorHasAvx2()) return KernelSet::kAvx2;
#if defined(__SSE2__)
  return KernelSet::kSse2;
#else
  return KernelSet::kPlain;
#endif
}

}  // namespace

bool HasKernelSet(KernelSet set) {
  switch (set) {
    case KernelSet::kPlain:
      return true;
    case KernelSet::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case KernelSet::kAvx2:
      return ProcessorHasAvx2();
  }
  return false;
}

common::Status PrepareLookup(ColorContext& context, uint32_t channels, LookupTables* tables) {
  const LutSlot& slot = context.lutSlot[kInkSlot];
  const ColorLut* const lut = LutOf(slot);
  if (lut == nullptr || lut->createdMagic != LUT_CREATED_MAGIC ||
      lut->builtMagic != LUT_BUILT_MAGIC || lut->channels < channels) {
    return common::ERR_INVALID;
  }
  void* const cache = channels <= 4 ? slot.cacheBlock.data : slot.wideCacheBlock.data;
  if (cache == nullptr) return common::ERR_INVALID;
  const LookupView* const view = ViewOf(slot);
  if (view == nullptr) return common::ERR_INVALID;
  tables->cmyTable = context.cmyTable;
  tables->inkCurves = context.inkCurves;
  tables->lut = lut;
  tables->view = view;
  tables->cache = cache;
  tables->memo = lut->channels == channels ? slot.memoBlock.data : nullptr;
  tables->kernelSet = FastestSet();
  return common::kOk;
}

void RunLookupKernel(uint32_t channels, SourceKind source, DestKind dest,
                     const LookupTables& tables, const SourceRun& run, const Destination& out,
                     int32_t count) {
  KernelFn kernel = nullptr;
  switch (tables.kernelSet) {
    case KernelSet::kPlain:
      kernel = PickChannels<KernelSet::kPlain>(channels, source, dest);
      break;
    case KernelSet::kSse2:
#if defined(__SSE2__)
      kernel = PickChannels<KernelSet::kSse2>(channels, source, dest);
#endif
      break;
    case KernelSet::kAvx2:
#if defined(CHROMEXA_X86_VECTOR)
      kernel = PickChannels<KernelSet::kAvx2>(channels, source, dest);
#endif
      break;
  }
  if (kernel != nullptr) kernel(tables, run, out, count);
}

}  // namespace chromexa
