// The lookup kernels: one template over channel count, source kind and
// destination kind, instantiated for every combination the conversions use
// and picked by one switch per call.
#include "color/convert/lookupcore.h"

#include <algorithm>
#include <cstring>

namespace chromexa {
namespace {

struct InkTables {
  const uint8_t* cmy;
  const uint8_t* cyan;
  const uint8_t* magenta;
  const uint8_t* yellow;
  const uint8_t* black;
};

// Table coordinate of one ink: the reshaped level plus black, counted down
// from white; a sum of 255 or more reaches the darkest node.
inline uint32_t Coordinate(int32_t inkPlusBlack) {
  return inkPlusBlack >= 255 ? 0u : static_cast<uint32_t>(255 - inkPlusBlack);
}

// Ink levels, black separation, ink curves and the table lookup for one
// colour; writes channels 0 .. N-1 and clears the rest of the result bytes.
template <uint32_t N, uint32_t kValueBytes>
inline void ComputeColor(const InkTables& ink, const ColorLut& lut, uint8_t red, uint8_t green,
                         uint8_t blue, uint8_t* result) {
  const int32_t c = ink.cmy[red];
  const int32_t m = ink.cmy[green];
  const int32_t y = ink.cmy[blue];
  const int32_t k = std::min(c, std::min(m, y));
  const int32_t blackLevel = ink.black[k];
  const uint32_t i0 = Coordinate(ink.cyan[c - k] + blackLevel);
  const uint32_t i1 = Coordinate(ink.magenta[m - k] + blackLevel);
  const uint32_t i2 = Coordinate(ink.yellow[y - k] + blackLevel);
  InterpolateTetrahedral<N>(lut, i0, i1, i2, result);
  for (uint32_t n = N; n < kValueBytes; ++n) result[n] = 0;
}

template <uint32_t N, SourceKind S, DestKind D>
void LookupKernel(const LookupTables& tables, const SourceRun& run, const Destination& out,
                  int32_t count) {
  static_assert(N == 4 || N == 6 || N == 7);
  static_assert(D != DestKind::kRecomposedRgb || N == 4);
  if (count <= 0) return;
  constexpr uint32_t kValueBytes = N <= 4 ? 4 : 8;
  using Cache = ColorCacheOf<kValueBytes>;

  // Everything the loop reads is copied into locals first: stores through
  // byte pointers could otherwise alias the tables' addresses.
  const ColorLut& lut = *tables.lut;
  const InkTables ink = {tables.cmyTable, tables.inkCurves[0], tables.inkCurves[1],
                         tables.inkCurves[2], tables.inkCurves[3]};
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
  uint8_t current[kValueBytes] = {};
  for (int32_t i = 0; i < count; ++i) {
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
        std::memcpy(current, entry.values, kValueBytes);
      } else {
        ComputeColor<N, kValueBytes>(ink, lut, red, green, blue, current);
        entry.key = key;
        std::memcpy(entry.values, current, kValueBytes);
      }
    }

    if constexpr (D == DestKind::kPlanes) {
      for (uint32_t n = 0; n < N; ++n) planes[n][i] = current[n];
    } else if constexpr (D == DestKind::kChunky) {
      for (uint32_t n = 0; n < N; ++n) dst[offset[n]] = current[n];
      dst += dstStride;
    } else {
      const int32_t k = current[3];
      dst[offset[0]] = static_cast<uint8_t>(255 - std::min(255, current[0] + k));
      dst[offset[1]] = static_cast<uint8_t>(255 - std::min(255, current[1] + k));
      dst[offset[2]] = static_cast<uint8_t>(255 - std::min(255, current[2] + k));
      dst += dstStride;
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
