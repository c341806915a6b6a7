// The lookup kernels: one template over channel count, source kind and
// destination kind, instantiated for every combination the conversions use
// and picked by one switch per call.
#include "color/convert/lookupcore.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chromexa {
namespace {

struct InkTables {
  const uint8_t* cmy;
  const uint8_t* cyan;
  const uint8_t* magenta;
  const uint8_t* yellow;
  const uint8_t* black;
};

// Sign masks rather than comparisons, here and in the choice of the
// tetrahedron, so that the compiler cannot turn them into branches that
// noise would mispredict.
inline int32_t NegativeMask(int32_t value) { return value >> 31; }
inline uint32_t SignBit(int32_t value) { return static_cast<uint32_t>(value) >> 31; }

// Table coordinate of one ink: the reshaped level plus black, counted down
// from white; a sum of 255 or more reaches the darkest node.
inline uint32_t Coordinate(int32_t inkPlusBlack) {
  const int32_t fromWhite = 255 - inkPlusBlack;
  return static_cast<uint32_t>(fromWhite & ~NegativeMask(fromWhite));
}

// The table as the kernels read it, set up once per call. The corner
// offsets are listed by order code (f0 > f1) | (f1 > f2) << 1 | (f0 > f2) << 2:
// those strict comparisons pick exactly the tetrahedron that the ordered
// tests f1 <= f2, f0 <= f2, f0 <= f1 pick, ties included, without a branch
// per pixel that noise would mispredict. Codes 3 and 4 cannot occur.
struct TableView {
  const LevelIndexEntry* levels;
  const uint8_t* grid;
  int32_t corner[8][3];
};

constexpr uint32_t kTetrahedronOfCode[8] = {0, 1, 3, 0, 0, 2, 4, 5};

TableView ViewOf(const ColorLut& lut) {
  TableView view{};
  view.levels = lut.levelIndex;
  view.grid = GridOf(lut);
  for (uint32_t code = 0; code < 8; ++code) {
    for (uint32_t c = 0; c < 3; ++c) {
      view.corner[code][c] = lut.tetrahedra[kTetrahedronOfCode[code]][c];
    }
  }
  return view;
}

#if defined(__SSE2__)
// The first N channels of a grid point in the low bytes of a vector. Seven
// channels are read as eight bytes: the table then has at least seven
// channels, so the zero tail still covers the byte after the last corner.
template <uint32_t N>
inline __m128i LoadCorner(const uint8_t* p) {
  uint64_t bytes = 0;
  if constexpr (N == 4) {
    uint32_t four;
    std::memcpy(&four, p, 4);
    bytes = four;
  } else if constexpr (N == 6) {
    uint32_t four;
    uint16_t two;
    std::memcpy(&four, p, 4);
    std::memcpy(&two, p + 4, 2);
    bytes = four | static_cast<uint64_t>(two) << 32;
  } else {
    std::memcpy(&bytes, p, 8);
  }
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&bytes));
}

// 16.16 sums of four channels from interleaved 16-bit corner values. Each
// weight (at most 65536) is split into its high and low byte so that every
// factor fits a signed 16-bit lane; 256 * (high products) + (low products)
// is the exact sum, rounded once as in RoundWeighted.
struct SplitWeights {
  __m128i high01, high23, low01, low23;
};

inline __m128i RoundedSums(__m128i x01, __m128i x23, const SplitWeights& w) {
  const __m128i high = _mm_add_epi32(_mm_madd_epi16(x01, w.high01), _mm_madd_epi16(x23, w.high23));
  const __m128i low = _mm_add_epi32(_mm_madd_epi16(x01, w.low01), _mm_madd_epi16(x23, w.low23));
  const __m128i sum = _mm_add_epi32(_mm_slli_epi32(high, 8), low);
  return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(0x8000)), 16);
}

// All channels of one point at once; the result bytes past channel N-1 are
// cleared by the caller.
template <uint32_t N>
inline void InterpolateVector(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2,
                              const uint8_t* p3, int32_t w0, int32_t w1, int32_t w2, int32_t w3,
                              uint8_t* result) {
  const __m128i zero = _mm_setzero_si128();
  const SplitWeights w = {_mm_set1_epi32((w0 >> 8) | (w1 >> 8) << 16),
                          _mm_set1_epi32((w2 >> 8) | (w3 >> 8) << 16),
                          _mm_set1_epi32((w0 & 0xFF) | (w1 & 0xFF) << 16),
                          _mm_set1_epi32((w2 & 0xFF) | (w3 & 0xFF) << 16)};
  // Bytes: channel 0 of corners 0 and 1, channel 1 of both, and so on.
  const __m128i x01 = _mm_unpacklo_epi8(LoadCorner<N>(p0), LoadCorner<N>(p1));
  const __m128i x23 = _mm_unpacklo_epi8(LoadCorner<N>(p2), LoadCorner<N>(p3));
  const __m128i first = RoundedSums(_mm_unpacklo_epi8(x01, zero), _mm_unpacklo_epi8(x23, zero), w);
  if constexpr (N == 4) {
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(first, zero), zero);
    const int32_t packed = _mm_cvtsi128_si32(bytes);
    std::memcpy(result, &packed, 4);
  } else {
    const __m128i second =
        RoundedSums(_mm_unpackhi_epi8(x01, zero), _mm_unpackhi_epi8(x23, zero), w);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(first, second), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(result), bytes);
  }
}
#endif

// Ink levels, black separation, ink curves and tetrahedral interpolation for
// one colour; writes channels 0 .. N-1 and clears the rest of the result.
template <uint32_t N, uint32_t kValueBytes>
inline void ComputeColor(const InkTables& ink, const TableView& view, uint8_t red, uint8_t green,
                         uint8_t blue, uint8_t* result) {
  const int32_t c = ink.cmy[red];
  const int32_t m = ink.cmy[green];
  const int32_t y = ink.cmy[blue];
  const int32_t k = std::min(c, std::min(m, y));
  const int32_t blackLevel = ink.black[k];
  const LevelIndexEntry& e0 = view.levels[Coordinate(ink.cyan[c - k] + blackLevel)];
  const LevelIndexEntry& e1 = view.levels[Coordinate(ink.magenta[m - k] + blackLevel)];
  const LevelIndexEntry& e2 = view.levels[Coordinate(ink.yellow[y - k] + blackLevel)];
  const int32_t f0 = e0.fraction;
  const int32_t f1 = e1.fraction;
  const int32_t f2 = e2.fraction;

  // The tetrahedron's path runs along the axes from the largest fraction to
  // the smallest, so its weights are the differences of the sorted fractions.
  // Fractions lie in 0 .. 65535, so the differences cannot overflow.
  const int32_t d01 = f1 - f0;
  const int32_t d12 = f2 - f1;
  const int32_t d02 = f2 - f0;
  const uint32_t code = SignBit(d01) | SignBit(d12) << 1 | SignBit(d02) << 2;
  const int32_t high01 = f1 - (d01 & NegativeMask(d01));
  const int32_t low01 = f0 + (d01 & NegativeMask(d01));
  const int32_t high = f2 - ((f2 - high01) & NegativeMask(f2 - high01));
  const int32_t low = low01 + ((f2 - low01) & NegativeMask(f2 - low01));
  const int32_t middle = f0 + f1 + f2 - high - low;
  const int32_t w0 = kFractionOne - high;
  const int32_t w1 = high - middle;
  const int32_t w2 = middle - low;
  const int32_t w3 = low;

  const uint8_t* const p0 = view.grid + e0.offsetAxis0 + e1.offsetAxis1 + e2.offsetAxis2;
  const uint8_t* const p1 = p0 + view.corner[code][0];
  const uint8_t* const p2 = p0 + view.corner[code][1];
  const uint8_t* const p3 = p0 + view.corner[code][2];
#if defined(__SSE2__)
  InterpolateVector<N>(p0, p1, p2, p3, w0, w1, w2, w3, result);
#else
  for (uint32_t n = 0; n < N; ++n) {
    result[n] = RoundWeighted(w0 * p0[n] + w1 * p1[n] + w2 * p2[n] + w3 * p3[n]);
  }
#endif
  for (uint32_t n = N; n < kValueBytes; ++n) result[n] = 0;
}

template <uint32_t kValueBytes>
using ResultWord = std::conditional_t<kValueBytes == 4, uint32_t, uint64_t>;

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
#endif

// Pixels are converted in chunks: first the results of a chunk are looked up
// into a local buffer, then stored to the destination. Keeping the two apart
// leaves the lookup loop enough registers; reading a chunk's pixels before
// writing any of them keeps in-place conversion (equal strides) correct.
constexpr int32_t kChunkPixels = 256;

template <uint32_t N, SourceKind S, DestKind D>
void LookupKernel(const LookupTables& tables, const SourceRun& run, const Destination& out,
                  int32_t count) {
  static_assert(N == 4 || N == 6 || N == 7);
  static_assert(D != DestKind::kRecomposedRgb || N == 4);
  if (count <= 0) return;
  constexpr uint32_t kValueBytes = N <= 4 ? 4 : 8;
  using Word = ResultWord<kValueBytes>;
  using Cache = ColorCacheOf<kValueBytes>;

  // Everything the loop reads is copied into locals first: stores through
  // byte pointers could otherwise alias the tables' addresses. The five
  // curves sit together so that one base address reaches all of them.
  const TableView view = ViewOf(*tables.lut);
  alignas(64) uint8_t curves[5][256];
  std::memcpy(curves[0], tables.cmyTable, 256);
  std::memcpy(curves[1], tables.inkCurves, 4 * 256);
  const InkTables ink = {curves[0], curves[1], curves[2], curves[3], curves[4]};
  Cache* const cache = static_cast<Cache*>(tables.cache);
  CacheEntryOf<kValueBytes>* const entries = cache->entries;
  uint32_t lastIndex = static_cast<uint16_t>(cache->lastIndex);

  const uint8_t* src = run.pixels;
  const ptrdiff_t srcStride = run.stride;
  const uint8_t redAt = run.red;
  const uint8_t greenAt = run.green;
  const uint8_t blueAt = run.blue;
  const uint8_t grayAt = run.gray;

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
  Word results[kChunkPixels];
  for (int32_t done = 0; done < count; done += kChunkPixels) {
    const int32_t chunk = std::min(kChunkPixels, count - done);
    for (int32_t i = 0; i < chunk; ++i) {
      uint8_t red;
      uint8_t green;
      uint8_t blue;
      if constexpr (S == SourceKind::kGray) {
        red = green = blue = src[grayAt];
      } else {
        red = src[redAt];
        green = src[greenAt];
        blue = src[blueAt];
      }
      src += srcStride;

      const uint32_t key = MakeColorKey(red, green, blue);
      if (key != previousKey) {
        previousKey = key;
        lastIndex = CacheIndex(key);
        CacheEntryOf<kValueBytes>& entry = entries[lastIndex];
        if (entry.key == key) {
          std::memcpy(&current, entry.values, kValueBytes);
        } else {
          uint8_t computed[kValueBytes];
          ComputeColor<N, kValueBytes>(ink, view, red, green, blue, computed);
          std::memcpy(&current, computed, kValueBytes);
          entry.key = key;
          std::memcpy(entry.values, computed, kValueBytes);
        }
      }
      results[i] = current;
    }

    int32_t stored = 0;
#if defined(__SSE2__)
    if constexpr (D == DestKind::kPlanes && N == 4)
      stored = StoreFourPlanes(results, chunk, planes);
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
        dst[offset[0]] = static_cast<uint8_t>(255 - std::min(255, value[0] + k));
        dst[offset[1]] = static_cast<uint8_t>(255 - std::min(255, value[1] + k));
        dst[offset[2]] = static_cast<uint8_t>(255 - std::min(255, value[2] + k));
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

template <uint32_t N, DestKind D>
KernelFn PickSource(SourceKind source) {
  return source == SourceKind::kGray ? &LookupKernel<N, SourceKind::kGray, D>
                                     : &LookupKernel<N, SourceKind::kRgb, D>;
}

template <uint32_t N>
KernelFn PickDest(SourceKind source, DestKind dest) {
  switch (dest) {
    case DestKind::kPlanes:
      return PickSource<N, DestKind::kPlanes>(source);
    case DestKind::kChunky:
      return PickSource<N, DestKind::kChunky>(source);
    case DestKind::kRecomposedRgb:
      if constexpr (N == 4) return PickSource<N, DestKind::kRecomposedRgb>(source);
      return nullptr;
  }
  return nullptr;
}

}  // namespace

common::Status PrepareLookup(ColorContext& context, uint32_t channels, LookupTables* tables) {
  const LutSlot& slot = context.lutSlot[kInkSlot];
  const ColorLut* const lut = LutOf(slot);
  if (lut == nullptr || lut->createdMagic != LUT_CREATED_MAGIC ||
      lut->builtMagic != LUT_BUILT_MAGIC || lut->channels < channels) {
    return common::ERR_INVALID;
  }
  void* const cache = channels <= 4 ? slot.cacheBlock.data : slot.wideCacheBlock.data;
  if (cache == nullptr) return common::ERR_INVALID;
  tables->cmyTable = context.cmyTable;
  tables->inkCurves = context.inkCurves;
  tables->lut = lut;
  tables->cache = cache;
  return common::kOk;
}

void RunLookupKernel(uint32_t channels, SourceKind source, DestKind dest,
                     const LookupTables& tables, const SourceRun& run, const Destination& out,
                     int32_t count) {
  KernelFn kernel = nullptr;
  switch (channels) {
    case 4:
      kernel = PickDest<4>(source, dest);
      break;
    case 6:
      kernel = PickDest<6>(source, dest);
      break;
    case 7:
      kernel = PickDest<7>(source, dest);
      break;
    default:
      break;
  }
  if (kernel != nullptr) kernel(tables, run, out, count);
}

}  // namespace chromexa
