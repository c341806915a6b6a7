// Three-dimensional colour lookup tables: the packed ColorLut block with its
// precomputed level index and tetrahedron offsets, the direct-mapped colour
// caches, the LutSlot that owns both, and the tetrahedral interpolation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/memblock.h"
#include "common/status.h"

namespace chromexa {

inline constexpr uint32_t LUT_CREATED_MAGIC = 0xD6A32E10u;
inline constexpr uint32_t LUT_BUILT_MAGIC = 0x7AEDF393u;
inline constexpr uint32_t kMaxLutChannels = 16;
inline constexpr uint32_t kMaxGridPoints = 64;  // capacity of LutSlot::gridLevels
inline constexpr uint32_t kDefaultGridPoints = 17;
inline constexpr int32_t kFractionOne = 65536;  // 1.0 in the 16.16 weights

// Slot 0 holds the ink table used by conversion, slot 1 the matching table
// used by correction.
inline constexpr uint32_t kInkSlot = 0;
inline constexpr uint32_t kMatchingSlot = 1;

// The ColorLut block is packed exactly as listed (fields follow each other
// without gaps, so the level index starts at byte 26). Multi-byte fields are
// in host order, which on the little-endian targets is the documented file-like
// little-endian layout. Alignment 1: kernels read the fields in place, by
// value (a reference or pointer to a multi-byte field would be misaligned).
#pragma pack(push, 1)
struct LevelIndexEntry {
  int32_t fraction;     // 16.16 position above the node at or below the level
  int32_t offsetAxis0;  // node index times stride0
  int32_t offsetAxis1;  // node index times stride1
  int32_t offsetAxis2;  // node index times stride2
};

struct ColorLut {
  uint32_t createdMagic;
  uint32_t builtMagic;
  uint8_t channels;
  uint32_t dataSize;  // g^3 * n grid bytes
  uint8_t gridPoints;
  uint32_t stride0;  // bytes per step along axis 0 (red): g^2 * n
  uint32_t stride1;  // along axis 1 (green): g * n
  uint32_t stride2;  // along axis 2 (blue): n
  LevelIndexEntry levelIndex[256];
  int32_t tetrahedra[6][3];  // byte offsets of corners 1-3 from the base point
  // followed by the grid: g^3 * n bytes, then the zero tail
};
#pragma pack(pop)

inline constexpr uint32_t kLutGridOffset = 4194;
static_assert(offsetof(ColorLut, dataSize) == 9);
static_assert(offsetof(ColorLut, gridPoints) == 13);
static_assert(offsetof(ColorLut, stride0) == 14);
static_assert(offsetof(ColorLut, levelIndex) == 26);
static_assert(offsetof(ColorLut, tetrahedra) == 4122);
static_assert(sizeof(ColorLut) == kLutGridOffset);

// Bytes of a ColorLut with n channels and g grid points: header and tables,
// the grid, and a zero tail of n*(g^2 + g + 1) + 1 bytes so that the (1,1,1)
// neighbour of the last grid point is inside the block (it gets weight 0).
inline constexpr uint64_t LutBlockSize(uint32_t n, uint32_t g) {
  const uint64_t gg = g;
  return n + gg * gg * gg * n + gg * n + gg * gg * n + 4195u;
}

// Colour cache: a header and 4096 direct-mapped entries; an entry holds a
// colour key and the result bytes for it.
inline constexpr uint32_t kCacheEntries = 4096;
inline constexpr uint32_t kWhiteKey = 0xFFFFFF00u;   // key of (255, 255, 255)
inline constexpr uint32_t KEY_LAYOUT = 0x08101800u;  // red, green, blue shifts

template <uint32_t kValueBytes>
struct CacheEntryOf {
  uint32_t key;
  uint8_t values[kValueBytes];
};

template <uint32_t kValueBytes>
struct ColorCacheOf {
  int16_t entryCount;  // always 4096
  int16_t lastIndex;   // index used by the most recent lookup
  CacheEntryOf<kValueBytes> entries[kCacheEntries];
};

// 8-byte entries: slot 1 always, slot 0 for tables of fewer than 5 channels.
using ColorCache = ColorCacheOf<4>;
// 12-byte entries: slot 0 for tables of 5 or more channels.
using WideColorCache = ColorCacheOf<8>;
static_assert(sizeof(ColorCache) == 32772);
static_assert(sizeof(WideColorCache) == 49156);

// Colour key: blue in bits 24-31, green in 16-23, red in 8-15 (KEY_LAYOUT).
inline uint32_t MakeColorKey(uint32_t red, uint32_t green, uint32_t blue) {
  return blue << 24 | green << 16 | red << 8;
}

// Cache index from a key: ((key >> 20 | key << 4) & 0xF0) | ((key >> 8) & 0xF0F),
// which under KEY_LAYOUT is (G & 15) << 8 | (B & 15) << 4 | (R & 15).
inline uint32_t CacheIndex(uint32_t key) {
  return ((key >> 20 | key << 4) & 0xF0u) | ((key >> 8) & 0xF0Fu);
}

// Behind the colour cache, a larger direct-mapped memo of converted colours,
// private to the lookup kernels: 65536 entries indexed by the low 6 bits of
// red and the low 5 of green and blue, so that the many colours of a smooth
// picture that fall out of the 4096-entry cache are found again instead of
// computed. A pixel's result depends only on its colour and the tables,
// which the memo records; an entry holds its key with bit 0 set (0 in every
// real key, so zero-filled entries match nothing) and the same value bytes as
// a cache entry. It never changes what the cache holds.
inline constexpr uint32_t kMemoEntries = 65536;

template <uint32_t kValueBytes>
struct ColorMemoOf {
  uint8_t curves[5][256];  // the cmy table and ink curves the entries were computed with
  uint32_t curvesKept;     // 1 once `curves` holds them
  uint32_t idleChunks;     // chunks that pass the memo by after it served too few
  uint32_t fills;          // entries stored since the curves were kept (up to kMemoEntries)
  CacheEntryOf<kValueBytes> entries[kMemoEntries];
};

inline uint32_t MemoIndex(uint32_t key) {
  return (key >> 8 & 0x3Fu) | (key >> 10 & 0x7C0u) | (key >> 13 & 0xF800u);
}

// The memo is kept for tables of 4, 6 and 7 channels, the kernels' counts.
inline constexpr bool HasMemo(uint32_t channels) {
  return channels == 4 || channels == 6 || channels == 7;
}

// One table and its cache.
// The ink table as the lookup kernels read it, prepared with the table. The
// level index is listed by the sum of a reshaped ink level and black
// (0 .. 510): the table coordinate counts down from white, and a sum of 255
// or more reaches the darkest node. The corner offsets are listed by order
// code (f0 > f1) | (f1 > f2) << 1 | (f0 > f2) << 2: those strict comparisons
// pick exactly the tetrahedron that the ordered tests f1 <= f2, f0 <= f2,
// f0 <= f1 pick, ties included, without a branch per pixel that noise would
// mispredict. Codes 3 and 4 cannot occur. Offsets are unsigned so that they
// widen to addresses for free.
struct LookupLevel {
  int32_t fraction;
  uint32_t offset[3];  // along axis 0, 1 and 2
};

inline constexpr uint32_t kInkSums = 511;

struct LookupView {
  LookupLevel levelOfSum[kInkSums];
  // By order code: the offsets of corners 1-3 of the tetrahedron from its
  // base point, walking along the axes from the largest fraction to the
  // smallest (the fourth word is 0).
  uint32_t corner[8][4];
};

struct LutSlot {
  uint8_t channels;
  uint8_t gridPoints;
  uint8_t gridLevels[kMaxGridPoints];
  common::MemBlock lutBlock;        // the ColorLut
  common::MemBlock cacheBlock;      // ColorCache
  common::MemBlock wideCacheBlock;  // WideColorCache
  common::MemBlock viewBlock;       // LookupView of the ink slot's table
  common::MemBlock memoBlock;       // ColorMemoOf<4> or <8> of the ink slot's table
};

// Grid bytes of a ColorLut: the n values of one grid point together, axis 2
// varying fastest, axis 0 slowest.
inline const uint8_t* GridOf(const ColorLut& lut) {
  return reinterpret_cast<const uint8_t*>(&lut) + kLutGridOffset;
}
inline uint8_t* GridOf(ColorLut& lut) { return reinterpret_cast<uint8_t*>(&lut) + kLutGridOffset; }

inline const ColorLut* LutOf(const LutSlot& slot) {
  return static_cast<const ColorLut*>(slot.lutBlock.data);
}
inline const LookupView* ViewOf(const LutSlot& slot) {
  return static_cast<const LookupView*>(slot.viewBlock.data);
}
inline ColorCache* CacheOf(const LutSlot& slot) {
  return static_cast<ColorCache*>(slot.cacheBlock.data);
}
inline WideColorCache* WideCacheOf(const LutSlot& slot) {
  return static_cast<WideColorCache*>(slot.wideCacheBlock.data);
}

// The 16.16 weighted sum rounded once: all weights are non-negative and add
// up to 65536, so the result lies in 0-255.
inline uint8_t RoundWeighted(int32_t sum) { return static_cast<uint8_t>((sum + 0x8000) >> 16); }

// Tetrahedral interpolation of kChannels outputs at the table coordinates
// (i0, i1, i2). The tests run in a fixed order; on ties the order decides the
// tetrahedron, the result does not depend on it.
template <uint32_t kChannels>
inline void InterpolateTetrahedral(const ColorLut& lut, uint32_t i0, uint32_t i1, uint32_t i2,
                                   uint8_t* out) {
  const LevelIndexEntry& e0 = lut.levelIndex[i0];
  const LevelIndexEntry& e1 = lut.levelIndex[i1];
  const LevelIndexEntry& e2 = lut.levelIndex[i2];
  const int32_t f0 = e0.fraction;
  const int32_t f1 = e1.fraction;
  const int32_t f2 = e2.fraction;
  const uint8_t* const base = GridOf(lut) + e0.offsetAxis0 + e1.offsetAxis1 + e2.offsetAxis2;
  uint32_t t = 0;
  int32_t w0 = 0, w1 = 0, w2 = 0, w3 = 0;
  if (f1 <= f2) {
    if (f0 <= f2) {
      if (f0 <= f1) {
        t = 0;
        w0 = kFractionOne - f2, w1 = f2 - f1, w2 = f1 - f0, w3 = f0;
      } else {
        t = 1;
        w0 = kFractionOne - f2, w1 = f2 - f0, w2 = f0 - f1, w3 = f1;
      }
    } else {
      t = 2;
      w0 = kFractionOne - f0, w1 = f0 - f2, w2 = f2 - f1, w3 = f1;
    }
  } else if (f0 <= f2) {
    t = 3;
    w0 = kFractionOne - f1, w1 = f1 - f2, w2 = f2 - f0, w3 = f0;
  } else if (f0 <= f1) {
    t = 4;
    w0 = kFractionOne - f1, w1 = f1 - f0, w2 = f0 - f2, w3 = f2;
  } else {
    t = 5;
    w0 = kFractionOne - f0, w1 = f0 - f1, w2 = f1 - f2, w3 = f2;
  }
  const uint8_t* const c1 = base + lut.tetrahedra[t][0];
  const uint8_t* const c2 = base + lut.tetrahedra[t][1];
  const uint8_t* const c3 = base + lut.tetrahedra[t][2];
  for (uint32_t n = 0; n < kChannels; ++n) {
    out[n] = RoundWeighted(w0 * base[n] + w1 * c1[n] + w2 * c2[n] + w3 * c3[n]);
  }
}

// Allocates a ColorLut of n channels and g grid points into `block` and
// writes its header; more than 16 channels or no memory is ERR_NOMEMORY.
[[nodiscard]] common::Status CreateLut(uint32_t channels, uint32_t gridPoints,
                                       common::MemBlock* block);
// Fills a created ColorLut from interleaved grid bytes (the n values of one
// grid point together) and its grid levels; levels that do not start at 0,
// rise strictly and end at 255, or a block not created, are ERR_INVALID.
[[nodiscard]] common::Status BuildLut(const uint8_t* grid, const uint8_t* levels,
                                      common::MemBlock* block);

// Whole preparation of one slot from planar grid data (channel 0's g^3
// bytes first): levels (levelCount 0 = the 17 default levels), the ColorLut
// and the primed cache. `planar` must hold channels * g^3 bytes.
[[nodiscard]] common::Status PrepareSlot(LutSlot* slot, uint32_t slotIndex, uint32_t channels,
                                         uint32_t levelCount, const uint8_t* levels,
                                         const uint8_t* planar);
// Frees the three blocks of a slot.
void FreeSlot(LutSlot* slot);

}  // namespace chromexa
