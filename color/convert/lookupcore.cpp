// The lookup kernels: one template over instruction set, channel count,
// source kind and destination kind, instantiated for every combination the
// conversions use and picked by one switch per call.
#include "color/convert/lookupcore.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "color/convert/inkseparation.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chromexa {
namespace {

// A sign bit rather than a comparison in the choice of the tetrahedron, so
// that the compiler cannot turn it into a branch that noise would mispredict.
inline uint32_t SignBit(int32_t value) { return static_cast<uint32_t>(value) >> 31; }

// The tetrahedron of one point as steps along the three axes. Walking from
// the base point p0 along the axes from the largest fraction to the
// smallest, through corners p1, p2 and p3, the weighted sum
// (1 - h) p0 + (h - m) p1 + (m - l) p2 + l p3 of the sorted fractions
// h >= m >= l is the same integer as 65536 p0 + h (p1 - p0) + m (p2 - p1)
// + l (p3 - p2), and each difference is the step along the axis whose
// fraction multiplies it: sum = 65536 p0 + f0 D0 + f1 D1 + f2 D2, no sorting
// needed. The rounded channel is p0 + ((f0 D0 + f1 D1 + f2 D2 + 0x8000) >> 16).
struct Steps {
  const uint8_t* base;
  const uint8_t* before[3];
  const uint8_t* after[3];
  int32_t fraction[3];
};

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

// All channels of one point at once. The fractions (below 65536) enter the
// signed 16-bit multipliers less 32768, which a fourth product gives back:
// 32768 (D0 + D1 + D2) = -32768 (-(D0 + D1 + D2)). Every pair of products
// fits a signed 32-bit lane. Result bytes past channel N-1 are unspecified.
template <uint32_t N>
inline __m128i InterpolateVector(const Steps& s) {
  const uint32_t upper =
      (static_cast<uint32_t>(s.fraction[0]) | static_cast<uint32_t>(s.fraction[1]) << 16) ^
      0x80008000u;
  const uint32_t lower = (static_cast<uint32_t>(s.fraction[2]) ^ 0x8000u) | 0x80000000u;
  const __m128i weightsUpper = _mm_set1_epi32(static_cast<int32_t>(upper));
  const __m128i weightsLower = _mm_set1_epi32(static_cast<int32_t>(lower));
  const __m128i base = LoadCorner<N>(s.base);
  const __m128i d0 = _mm_sub_epi16(LoadCorner<N>(s.after[0]), LoadCorner<N>(s.before[0]));
  const __m128i d1 = _mm_sub_epi16(LoadCorner<N>(s.after[1]), LoadCorner<N>(s.before[1]));
  const __m128i d2 = _mm_sub_epi16(LoadCorner<N>(s.after[2]), LoadCorner<N>(s.before[2]));
  const __m128i back = _mm_sub_epi16(_mm_setzero_si128(), _mm_add_epi16(_mm_add_epi16(d0, d1), d2));
  const __m128i half = _mm_set1_epi32(0x8000);
  const auto sums = [&](__m128i d01, __m128i d2back) {
    const __m128i x =
        _mm_add_epi32(_mm_madd_epi16(d01, weightsUpper), _mm_madd_epi16(d2back, weightsLower));
    return _mm_srai_epi32(_mm_add_epi32(x, half), 16);
  };
  const __m128i first = sums(_mm_unpacklo_epi16(d0, d1), _mm_unpacklo_epi16(d2, back));
  __m128i second = first;
  if constexpr (N > 4) second = sums(_mm_unpackhi_epi16(d0, d1), _mm_unpackhi_epi16(d2, back));
  return _mm_packus_epi16(_mm_add_epi16(_mm_packs_epi32(first, second), base), _mm_setzero_si128());
}
#endif

template <uint32_t kValueBytes>
using ResultWord = std::conditional_t<kValueBytes == 4, uint32_t, uint64_t>;

// Ink levels, black separation, ink curves and tetrahedral interpolation for
// one colour key; channels 0 .. N-1 in bytes 0 .. N-1 of the word in memory, the rest 0.
template <KernelSet K, uint32_t N, uint32_t kValueBytes>
inline ResultWord<kValueBytes> ComputeColor(const InkCurves& ink, const LookupView& view,
                                            const uint8_t* grid, uint32_t key) {
  const InkAmounts inks = SeparateInks(ink, key >> 8 & 0xFF, key >> 16 & 0xFF, key >> 24);
  const LookupLevel& e0 = view.levelOfSum[inks.cyan + inks.black];
  const LookupLevel& e1 = view.levelOfSum[inks.magenta + inks.black];
  const LookupLevel& e2 = view.levelOfSum[inks.yellow + inks.black];
  Steps s;
  s.fraction[0] = e0.fraction;
  s.fraction[1] = e1.fraction;
  s.fraction[2] = e2.fraction;
  // Fractions lie in 0 .. 65535, so the differences cannot overflow.
  const uint32_t code = SignBit(s.fraction[1] - s.fraction[0]) |
                        SignBit(s.fraction[2] - s.fraction[1]) << 1 |
                        SignBit(s.fraction[2] - s.fraction[0]) << 2;
  s.base = grid + (e0.offset[0] + e1.offset[1] + e2.offset[2]);
  for (uint32_t axis = 0; axis < 3; ++axis) {
    s.before[axis] = s.base + view.step[code][axis][0];
    s.after[axis] = s.base + view.step[code][axis][1];
  }

  ResultWord<kValueBytes> word = 0;
#if defined(__SSE2__)
  if constexpr (K == KernelSet::kSse2) {
    const __m128i bytes = InterpolateVector<N>(s);
    if constexpr (kValueBytes == 4) {
      word = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(&word), bytes);
      word &= ~uint64_t{0} >> (64 - 8 * N);
    }
    return word;
  }
#endif
  // Channel n goes to byte n of the word in memory, as the vector store does:
  // the word is only ever copied out byte-wise, on hosts of either order.
  uint8_t values[sizeof word] = {};
  for (uint32_t n = 0; n < N; ++n) {
    int32_t x = 0;
    for (uint32_t axis = 0; axis < 3; ++axis) {
      x += s.fraction[axis] * (s.after[axis][n] - s.before[axis][n]);
    }
    values[n] = static_cast<uint8_t>(s.base[n] + ((x + 0x8000) >> 16));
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

template <SourceKind S>
inline uint32_t KeyOf(const uint8_t* pixel, SourceBytes at) {
  if constexpr (S == SourceKind::kGray) {
    const uint32_t gray = pixel[at.gray];
    return MakeColorKey(gray, gray, gray);
  } else {
    return MakeColorKey(pixel[at.red], pixel[at.green], pixel[at.blue]);
  }
}

// Pixels are converted in chunks: first the results of a chunk are looked up
// into a local buffer, then stored to the destination. The lookup runs in
// passes so that the repeated-colour test takes no branch: on smooth images
// repeated and new colours alternate too irregularly to predict. Reading a
// chunk's pixels before writing any of them keeps in-place conversion
// (equal strides) correct.
constexpr int32_t kChunkPixels = 256;

template <KernelSet K, uint32_t N, SourceKind S, DestKind D>
void LookupKernel(const LookupTables& tables, const SourceRun& run, const Destination& out,
                  int32_t count) {
  static_assert(N == 4 || N == 6 || N == 7);
  static_assert(D != DestKind::kRecomposedRgb || N == 4);
  if (count <= 0) return;
  constexpr uint32_t kValueBytes = N <= 4 ? 4 : 8;
  using Word = ResultWord<kValueBytes>;
  using Cache = ColorCacheOf<kValueBytes>;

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

  const uint8_t* src = run.pixels;
  const ptrdiff_t srcStride = run.stride;
  const SourceBytes at = {run.red, run.green, run.blue, run.gray};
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
  uint32_t changedKey[kChunkPixels + 1];
  uint16_t resultOf[kChunkPixels];
  for (int32_t done = 0; done < count; done += kChunkPixels) {
    const int32_t chunk = std::min(kChunkPixels, count - done);
    // Pass 1: number the changes of colour without a branch; a repeated
    // colour takes the number of the change it repeats.
    uint32_t changes = 0;
    for (int32_t i = 0; i < chunk; ++i) {
      const uint32_t key = KeyOf<S>(src, at);
      src += srcStride;
      changes += key != previousKey ? 1 : 0;
      previousKey = key;
      changedKey[changes] = key;
      resultOf[i] = static_cast<uint16_t>(changes);
    }
    // Pass 2: the new colours through the cache, in pixel order.
    changed[0] = current;
    for (uint32_t j = 1; j <= changes; ++j) {
      const uint32_t key = changedKey[j];
      lastIndex = CacheIndex(key);
      CacheEntryOf<kValueBytes>& entry = entries[lastIndex];
      if (entry.key == key) {
        std::memcpy(&changed[j], entry.values, kValueBytes);
      } else {
        const Word word = ComputeColor<K, N, kValueBytes>(ink, view, grid, key);
        changed[j] = word;
        entry.key = key;
        std::memcpy(entry.values, &word, kValueBytes);
      }
    }
    current = changed[changes];
    for (int32_t i = 0; i < chunk; ++i) results[i] = changed[resultOf[i]];

    int32_t stored = 0;
#if defined(__SSE2__)
    if constexpr (K == KernelSet::kSse2 && D == DestKind::kPlanes && N == 4) {
      stored = StoreFourPlanes(results, chunk, planes);
    } else if constexpr (K == KernelSet::kSse2 && D == DestKind::kPlanes) {
      stored = StoreWidePlanes<N>(results, chunk, planes);
    }
#endif
    for (int32_t i = stored; i < chunk; ++i) {
      uint8_t value[kValueBytes];
      std::memcpy(value, &results[i], kValueBytes);
      if constexpr (D == DestKind::kPlanes) {
        for (uint32_t n = 0; n < N; ++n) planes[n][i] = value[n];
      } else if constexpr (D == DestKind::kChunky) {
        for (uint32_t n = 0; n < N; ++n) dst[offset[n]] = value[n];
        dst += dstStride;
      } else {
        const int32_t k = value[3];
        dst[offset[0]] = RecomposeChannel(value[0], k);
        dst[offset[1]] = RecomposeChannel(value[1], k);
        dst[offset[2]] = RecomposeChannel(value[2], k);
        dst += dstStride;
      }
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

#if defined(__SSE2__)
constexpr KernelSet kFastestSet = KernelSet::kSse2;
#else
constexpr KernelSet kFastestSet = KernelSet::kPlain;
#endif

}  // namespace

bool HasKernelSet(KernelSet set) {
#if defined(__SSE2__)
  if (set == KernelSet::kSse2) return true;
#endif
  return set == KernelSet::kPlain;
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
  tables->kernelSet = kFastestSet;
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
  }
  if (kernel != nullptr) kernel(tables, run, out, count);
}

}  // namespace chromexa
