// Building ColorLut blocks and preparing lookup-table slots: everything a
// lookup would otherwise compute per pixel is computed here once.
#include "color/colorlut.h"

#include <cstring>

namespace chromexa {
namespace {

using common::ERR_INVALID;
using common::ERR_NOMEMORY;
using common::kOk;
using common::Status;

// clang-format off
// The 17 levels of a table without its own level list.
constexpr uint8_t kDefaultLevels[kDefaultGridPoints] = {
    0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 255};

// Corners 1-3 of each tetrahedron as (axis 0, axis 1, axis 2) unit steps; the
// interpolation's order of tests picks the row.
constexpr uint8_t kCorners[6][3][3] = {
    {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}},
    {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}},
    {{1, 0, 0}, {1, 0, 1}, {1, 1, 1}},
    {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}},
    {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}},
    {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}},
};
// clang-format on

bool LevelsAreValid(const uint8_t* levels, uint32_t count) {
  // The count is tested first, so an empty list is never indexed. BuildLut relies on the ends
  // being 0 and 255: each byte value then has a node at or below it, and 255 falls exactly on the
  // last node.
  if (count < 2 || levels[0] != 0 || levels[count - 1] != 255) return false;
  for (uint32_t i = 1; i < count; ++i) {
    // Levels must rise strictly; a duplicate would make a gap of zero, by which BuildLut divides.
    if (levels[i] <= levels[i - 1]) return false;
  }
  return true;
}

// Each entry starts as a genuine result for white, so no separate empty marker is needed: a white
// lookup hits with the right value and any other key misses and is computed.
template <uint32_t kValueBytes>
void PrimeCache(ColorCacheOf<kValueBytes>* cache, uint8_t value) {
  cache->entryCount = static_cast<int16_t>(kCacheEntries);
  cache->lastIndex = 0;
  for (CacheEntryOf<kValueBytes>& entry : cache->entries) {
    entry.key = kWhiteKey;
    std::memset(entry.values, value, kValueBytes);
  }
}

// Eight codes share six rows, with 3 and 4 repeating row 0. The rows agree with bit 0 meaning axis
// 0 above axis 1, bit 1 axis 1 above axis 2, and bit 2 axis 0 above axis 2, under which codes 3
// and 4 contradict themselves. Code 5, for example, picks row 2, which steps along axis 0, then 2,
// then 1.
constexpr uint32_t kTetrahedronOfCode[8] = {0, 1, 3, 0, 0, 2, 4, 5};

void FillView(const ColorLut& lut, LookupView* view) {
  // Only the sizes are compared; the raw copy below also needs the fields of both types to keep
  // the same order and meaning.
  static_assert(sizeof(LookupLevel) == sizeof(LevelIndexEntry));
  for (uint32_t sum = 0; sum < kInkSums; ++sum) {
    // The view is indexed by ink sum, the inverse of a level: sum 0 gives 255, sum 100 gives 155,
    // and sums from 255 upwards all give 0, so the clamp is already built into the table.
    const uint32_t coordinate = sum < 255 ? 255 - sum : 0;
    std::memcpy(&view->levelOfSum[sum], &lut.levelIndex[coordinate], sizeof(LookupLevel));
  }
  for (uint32_t code = 0; code < 8; ++code) {
    // Copied out: the packed block's fields are not aligned.
    int32_t corners[3];
    std::memcpy(corners, lut.tetrahedra[kTetrahedronOfCode[code]], sizeof corners);
    for (uint32_t k = 0; k < 3; ++k) view->corner[code][k] = static_cast<uint32_t>(corners[k]);
    view->corner[code][3] = 0;
  }
}

}  // namespace

// Allocates the block and writes only its header; BuildLut must fill it before use. Dimensions
// over the limits are reported as ERR_NOMEMORY, just like a failed allocation.
Status CreateLut(uint32_t channels, uint32_t gridPoints, common::MemBlock* block) {
  if (channels > kMaxLutChannels || gridPoints > kMaxGridPoints) return ERR_NOMEMORY;
  const uint64_t size = LutBlockSize(channels, gridPoints);
  if (common::MemAlloc(static_cast<uint32_t>(size), block) != kOk) return ERR_NOMEMORY;
  auto* const lut = static_cast<ColorLut*>(common::MemLock(block));
  const uint32_t g = gridPoints;
  lut->createdMagic = LUT_CREATED_MAGIC;
  lut->channels = static_cast<uint8_t>(channels);
  lut->gridPoints = static_cast<uint8_t>(gridPoints);
  lut->dataSize = g * g * g * channels;
  // Strides are in bytes, with axis 2 varying fastest. For 3 channels and 17 points they are 867,
  // 51 and 3, and dataSize is 14739.
  lut->stride0 = g * g * channels;
  lut->stride1 = g * channels;
  lut->stride2 = channels;
  common::MemUnlock(block);
  return kOk;
}

// Expects a block made by CreateLut and an interleaved grid of dataSize bytes, with all channels
// of a node side by side.
Status BuildLut(const uint8_t* grid, const uint8_t* levels, common::MemBlock* block) {
  auto* const lut = static_cast<ColorLut*>(common::MemLock(block));
  if (lut == nullptr || lut->createdMagic != LUT_CREATED_MAGIC) return ERR_INVALID;
  const uint32_t g = lut->gridPoints;
  if (!LevelsAreValid(levels, g)) return ERR_INVALID;

  const auto s0 = static_cast<int32_t>(lut->stride0);
  const auto s1 = static_cast<int32_t>(lut->stride1);
  const auto s2 = static_cast<int32_t>(lut->stride2);
  uint32_t j = 0;
  // As v only rises, j never moves back: it stays at the highest node whose level does not exceed
  // v, and one pass over the levels serves all 256 entries.
  for (uint32_t v = 0; v < 256; ++v) {
    while (j + 1 < g && levels[j + 1] <= v) ++j;
    LevelIndexEntry& entry = lut->levelIndex[v];
    const auto node = static_cast<int32_t>(j);
    entry.offsetAxis0 = node * s0;
    entry.offsetAxis1 = node * s1;
    entry.offsetAxis2 = node * s2;
    if (j + 1 < g) {
      // Round to nearest with the halved gap, its remainder dropped.
      const int32_t gap = levels[j + 1] - levels[j];
      // With the default levels, v = 250 lies between 240 and 255, so the gap is 15 and the
      // fraction is 10/15 of kFractionOne, rounded.
      entry.fraction = (static_cast<int32_t>(v - levels[j]) * kFractionOne + gap / 2) / gap;
    } else {
      // Only v = 255 gets here; it sits on the last node, so there is no next node to blend with.
      entry.fraction = 0;
    }
  }
  for (uint32_t t = 0; t < 6; ++t) {
    for (uint32_t c = 0; c < 3; ++c) {
      // Turns unit steps into byte distances from the cell's base node. With 3 channels and 17
      // points, row 0 becomes 3, 54 and 921.
      lut->tetrahedra[t][c] =
          kCorners[t][c][0] * s0 + kCorners[t][c][1] * s1 + kCorners[t][c][2] * s2;
    }
  }
  std::memcpy(GridOf(*lut), grid, lut->dataSize);
  // Set last, once levels, corners and grid are in place; CorrectBitmap tests this mark before it
  // uses a table.
  lut->builtMagic = LUT_BUILT_MAGIC;
  common::MemUnlock(block);
  return kOk;
}

// Takes the grid as one complete plane per channel. On failure the blocks allocated so far stay in
// the slot, and FreeSlot releases them.
Status PrepareSlot(LutSlot* slot, uint32_t slotIndex, uint32_t channels, uint32_t levelCount,
                   const uint8_t* levels, const uint8_t* planar) {
  // A count of 0 selects the default 17 levels; a count of 1 passes here but is refused by
  // LevelsAreValid.
  if (levelCount > kMaxGridPoints) return ERR_INVALID;
  if (levelCount > 0) {
    std::memcpy(slot->gridLevels, levels, levelCount);
  } else {
    std::memcpy(slot->gridLevels, kDefaultLevels, kDefaultGridPoints);
  }
  const uint32_t g = levelCount > 0 ? levelCount : kDefaultGridPoints;
  slot->channels = static_cast<uint8_t>(channels);
  slot->gridPoints = static_cast<uint8_t>(g);

  RETURN_IF_ERROR(CreateLut(channels, g, &slot->lutBlock));

  const uint32_t points = g * g * g;
  const uint32_t gridBytes = points * channels;
  auto* const interleaved = static_cast<uint8_t*>(common::AllocRaw(gridBytes));
  if (interleaved == nullptr) return ERR_NOMEMORY;
  for (uint32_t c = 0; c < channels; ++c) {
    const uint8_t* const plane = planar + static_cast<size_t>(c) * points;
    // With 4 channels, point 5 of plane 2 goes to byte 22.
    for (uint32_t p = 0; p < points; ++p) interleaved[p * channels + c] = plane[p];
  }
  const Status built = BuildLut(interleaved, slot->gridLevels, &slot->lutBlock);
  // BuildLut has copied the grid into the block, so the scratch buffer can go before the result is
  // checked.
  common::FreeRaw(interleaved);
  RETURN_IF_ERROR(built);

  if (slotIndex == kInkSlot) {
    if (common::MemAlloc(sizeof(LookupView), &slot->viewBlock) != kOk) return ERR_NOMEMORY;
    // Needs the finished table, since the view is derived from its level index and corner
    // distances.
    FillView(*LutOf(*slot), static_cast<LookupView*>(common::MemLock(&slot->viewBlock)));
    common::MemUnlock(&slot->viewBlock);
    if (HasMemo(channels)) {
      const uint32_t size = channels < 5 ? sizeof(ColorMemoOf<4>) : sizeof(ColorMemoOf<8>);
      if (common::MemAlloc(size, &slot->memoBlock) != kOk) return ERR_NOMEMORY;
    }
  }

  // White maps to no ink in the ink slot and to white in the matching slot.
  if (slotIndex == kMatchingSlot || channels < 5) {
    // The matching slot gets the four-value cache whatever its channel count, as CorrectRun reads
    // entries of that width. Exactly one of the two cache kinds is allocated per slot.
    if (common::MemAlloc(sizeof(ColorCache), &slot->cacheBlock) != kOk) return ERR_NOMEMORY;
    PrimeCache(CacheOf(*slot), slotIndex == kMatchingSlot ? 0xFF : 0x00);
  } else {
    if (common::MemAlloc(sizeof(WideColorCache), &slot->wideCacheBlock) != kOk) {
      return ERR_NOMEMORY;
    }
    PrimeCache(WideCacheOf(*slot), 0x00);
  }
  return kOk;
}

// Frees every kind of block, though a slot never holds both caches and may be only partly
// prepared. A block added to PrepareSlot must be freed here too, because CloseContext relies on
// this alone.
void FreeSlot(LutSlot* slot) {
  common::MemFree(&slot->lutBlock);
  common::MemFree(&slot->cacheBlock);
  common::MemFree(&slot->wideCacheBlock);
  common::MemFree(&slot->viewBlock);
  common::MemFree(&slot->memoBlock);
}

}  // namespace chromexa
