// ColorLut building and slot preparation: level index, strides, tetrahedra,
// interleaving, zero tail, caches; the interpolation against the plain
// reference on random grids.
#include "color/colorlut.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "colortables.h"
#include "tests/color/colorfixture.h"

namespace chromexa {
namespace {

// Frees the slot when the scope ends, including when an ASSERT leaves the test early. The slot
// starts zeroed, so tests whose PrepareSlot call is refused go through the same cleanup.
struct SlotHolder {
  LutSlot slot{};
  ~SlotHolder() { FreeSlot(&slot); }
};

// Default levels: fractions exactly as the rounding rule gives them.
TEST(LevelIndex, DefaultLevelFractions) {
  SlotHolder h;
  const std::vector<uint8_t> planar(3 * 17 * 17 * 17, 7);
  // A level count of 0 with a null list selects the default levels, which the slot then reports as
  // 17 grid points ending at 255.
  ASSERT_EQ(PrepareSlot(&h.slot, kMatchingSlot, 3, 0, nullptr, planar.data()), common::kOk);
  const ColorLut& lut = *LutOf(h.slot);
  EXPECT_EQ(h.slot.gridPoints, 17);
  EXPECT_EQ(h.slot.gridLevels[16], 255);
  struct Case {
    uint32_t level;
    int32_t node;
    int32_t fraction;
  };
  // The default gaps are 16 wide except the last, 240 to 255, which is 15. Level 8 gives (8 *
  // 65536 + 8) / 16 = 32768 after truncation, and 247 gives 30583. Level 255 sits on node 16
  // itself, so its fraction is 0.
  const Case cases[] = {
      {0, 0, 0}, {8, 0, 32768}, {240, 15, 0}, {247, 15, (7 * 65536 + 7) / 15}, {255, 16, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const LevelIndexEntry e = lut.levelIndex[c.level];  // packed: copied out
    // The unary plus yields a temporary value. The EXPECT macros bind their arguments to
    // references, which a packed field does not allow.
    EXPECT_EQ(+e.fraction, c.fraction);
    // The index holds byte offsets into the interleaved grid, not node numbers: for level 247 at
    // node 15 they are 13005, 765 and 45.
    EXPECT_EQ(+e.offsetAxis0, c.node * 17 * 17 * 3);
    EXPECT_EQ(+e.offsetAxis1, c.node * 17 * 3);
    EXPECT_EQ(+e.offsetAxis2, c.node * 3);
  }
}

TEST(LevelIndex, ThreeLevelList) {
  SlotHolder h;
  const uint8_t levels[] = {0, 128, 255};
  const std::vector<uint8_t> planar(4 * 27, 1);
  ASSERT_EQ(PrepareSlot(&h.slot, kInkSlot, 4, 3, levels, planar.data()), common::kOk);
  const ColorLut& lut = *LutOf(h.slot);
  EXPECT_EQ(lut.gridPoints, 3);
  // The two gaps differ, 128 below the middle level and 127 above it. Level 64 is halfway through
  // the first. Level 128 is node 1 with fraction 0, so its axis 2 offset is one pixel of 4
  // channels.
  EXPECT_EQ(+lut.levelIndex[64].fraction, 32768);
  EXPECT_EQ(+lut.levelIndex[128].fraction, 0);
  EXPECT_EQ(+lut.levelIndex[128].offsetAxis2, 4);
  EXPECT_EQ(+lut.levelIndex[200].fraction, (72 * 65536 + 63) / 127);
  EXPECT_EQ(+lut.levelIndex[255].offsetAxis0, 2 * 9 * 4);
}

TEST(BuildLut, RefusesBadLevelLists) {
  // The lists break the rules in turn: not ending at 255, a repeated level, not starting at 0, a
  // descending step, and a single level, which also lacks 255.
  const std::vector<std::vector<uint8_t>> bad = {
      {0, 128, 254}, {0, 128, 128, 255}, {1, 128, 255}, {0, 200, 100, 255}, {0}};
  for (const auto& levels : bad) {
    SCOPED_TRACE(testing::PrintToString(levels));
    SlotHolder h;
    // Sized to the list under test, so the levels are the only thing wrong with the call.
    const std::vector<uint8_t> planar(3 * levels.size() * levels.size() * levels.size(), 0);
    EXPECT_EQ(PrepareSlot(&h.slot, kMatchingSlot, 3, static_cast<uint32_t>(levels.size()),
                          levels.data(), planar.data()),
              common::ERR_INVALID);
  }
}

TEST(BuildLut, NeedsCreatedBlock) {
  common::MemBlock block{};
  // The block has memory but has not been through CreateLut, and BuildLut has to refuse it.
  ASSERT_EQ(common::MemAlloc(8000, &block), common::kOk);
  const uint8_t levels[] = {0, 255};
  const uint8_t grid[24] = {};
  EXPECT_EQ(BuildLut(grid, levels, &block), common::ERR_INVALID);
  common::MemFree(&block);
  // A refused CreateLut reports ERR_NOMEMORY and leaves the block's data null, so nothing remains
  // to be freed.
  EXPECT_EQ(CreateLut(17, 2, &block), common::ERR_NOMEMORY);
  EXPECT_EQ(block.data, nullptr);
}

// Header, strides, tetrahedron offsets, the planar-to-interleaved reorder,
// the zero tail and the block size for a table with its own levels.
TEST(BuildLut, BlockLayout) {
  SlotHolder h;
  const uint8_t levels[] = {0, 100, 255};
  const uint32_t n = 5, g = 3, points = 27;
  std::vector<uint8_t> planar(n * points);
  // Since 7 is odd, the 135 bytes are distinct modulo 256, and a value moved to the wrong place by
  // the reorder cannot go unnoticed.
  for (size_t i = 0; i < planar.size(); ++i) planar[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_EQ(PrepareSlot(&h.slot, kInkSlot, n, g, levels, planar.data()), common::kOk);
  const ColorLut& lut = *LutOf(h.slot);
  EXPECT_EQ(+lut.createdMagic, LUT_CREATED_MAGIC);
  EXPECT_EQ(+lut.builtMagic, LUT_BUILT_MAGIC);
  EXPECT_EQ(lut.channels, n);
  EXPECT_EQ(+lut.dataSize, points * n);
  EXPECT_EQ(+lut.stride0, g * g * n);
  EXPECT_EQ(+lut.stride1, g * n);
  EXPECT_EQ(+lut.stride2, n);
  const int32_t s0 = 45, s1 = 15, s2 = 5;
  // Each row holds the offsets of the three corners after the base node, ending at the opposite
  // corner, 45 + 15 + 5 = 65. The rows follow the order of the six branches in ReferenceLookup, so
  // the two must be changed together.
  const int32_t expected[6][3] = {{s2, s1 + s2, s0 + s1 + s2}, {s2, s0 + s2, s0 + s1 + s2},
                                  {s0, s0 + s2, s0 + s1 + s2}, {s1, s1 + s2, s0 + s1 + s2},
                                  {s1, s0 + s1, s0 + s1 + s2}, {s0, s0 + s1, s0 + s1 + s2}};
  for (int t = 0; t < 6; ++t) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(+lut.tetrahedra[t][c], expected[t][c]);
  }
  const uint8_t* const grid = GridOf(lut);
  for (uint32_t p = 0; p < points; ++p) {
    for (uint32_t c = 0; c < n; ++c) ASSERT_EQ(grid[p * n + c], planar[c * points + p]);
  }
  const uint64_t size = LutBlockSize(n, g);
  // 4395 bytes here. Besides the 135 grid bytes and the constant, the formula adds 5 + 15 + 45 =
  // 65, which is how far the corner one step up on each axis lies beyond the last node. The loop
  // below checks that everything after the grid is zero.
  EXPECT_EQ(size, n + 27 * n + 3 * n + 9 * n + 4195u);
  const auto* const bytes = reinterpret_cast<const uint8_t*>(&lut);
  for (uint64_t i = kLutGridOffset + points * n; i < size; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

// Caches: form by slot and channel count, primed with white.
TEST(PrepareSlot, CachesPrimedWithWhite) {
  struct Case {
    uint32_t slot, channels;
    bool wide;
    uint8_t value;
  };
  // The ink slot uses the narrow form for 4 channels and the wide one for 6 and 7. White means no
  // ink (0x00) in the ink slot but full RGB (0xFF) in the matching slot.
  const Case cases[] = {{kInkSlot, 4, false, 0x00},
                        {kInkSlot, 6, true, 0x00},
                        {kInkSlot, 7, true, 0x00},
                        {kMatchingSlot, 3, false, 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    SlotHolder h;
    const std::vector<uint8_t> planar(c.channels * 17 * 17 * 17, 3);
    ASSERT_EQ(PrepareSlot(&h.slot, c.slot, c.channels, 0, nullptr, planar.data()), common::kOk);
    // Exactly one of the two cache blocks is allocated, and the accessor used below has to match
    // it.
    EXPECT_EQ(h.slot.cacheBlock.data == nullptr, c.wide);
    EXPECT_EQ(h.slot.wideCacheBlock.data == nullptr, !c.wide);
    if (c.wide) {
      const WideColorCache& cache = *WideCacheOf(h.slot);
      EXPECT_EQ(cache.entryCount, 4096);
      EXPECT_EQ(cache.lastIndex, 0);
      for (const auto& e : cache.entries) {
        ASSERT_EQ(e.key, kWhiteKey);
        for (uint8_t v : e.values) ASSERT_EQ(v, c.value);
      }
    } else {
      const ColorCache& cache = *CacheOf(h.slot);
      EXPECT_EQ(cache.entryCount, 4096);
      for (const auto& e : cache.entries) {
        ASSERT_EQ(e.key, kWhiteKey);
        for (uint8_t v : e.values) ASSERT_EQ(v, c.value);
      }
    }
  }
}

TEST(ColorKey, LayoutAndCacheIndex) {
  EXPECT_EQ(MakeColorKey(255, 255, 255), kWhiteKey);
  // The three inputs fill bytes 1 to 3 of the key, the first one lowest, and byte 0 stays zero.
  EXPECT_EQ(MakeColorKey(0x12, 0x34, 0x56), 0x56341200u);
  // For this key the index digits 4, 6 and 2 are the low nibbles of the second, third and first
  // input. White lands in the last of the 4096 entries.
  EXPECT_EQ(CacheIndex(MakeColorKey(0x12, 0x34, 0x56)), 0x462u);
  EXPECT_EQ(CacheIndex(kWhiteKey), 4095u);
}

// The built table interpolates exactly as the plain reference on random
// grids, over several level lists and channel counts.
TEST(Interpolation, MatchesReference) {
  // The fixed seed makes a failing grid and pixel come back on the next run.
  std::mt19937 rng(1234);
  // The lists cover the two-level minimum and gaps one level wide beside gaps as wide as 252,
  // where the fraction rounding differs most.
  const std::vector<std::vector<uint8_t>> levelLists = {
      dbwriter::DefaultGridLevels(), {0, 255}, {0, 1, 2, 254, 255}, {0, 30, 31, 200, 255}};
  for (const auto& levels : levelLists) {
    for (const uint32_t n : {3u, 4u, 7u}) {
      SCOPED_TRACE(testing::PrintToString(levels) + " n=" + std::to_string(n));
      const auto g = static_cast<uint32_t>(levels.size());
      std::vector<uint8_t> planar(n * g * g * g);
      for (auto& b : planar) b = static_cast<uint8_t>(rng());
      SlotHolder h;
      ASSERT_EQ(PrepareSlot(&h.slot, kInkSlot, n, g, levels.data(), planar.data()), common::kOk);
      const ColorLut& lut = *LutOf(h.slot);
      for (int i = 0; i < 3000; ++i) {
        const uint32_t i0 = rng() & 0xFF, i1 = rng() & 0xFF, i2 = rng() & 0xFF;
        // Edge values often: the top node and equal fractions.
        const uint32_t a = (i % 5 == 0) ? 255 : i0;
        // Every seventh sample has equal fractions on axes 0 and 1, a tie between tetrahedra. When
        // i is a multiple of 35 both are also at the top node.
        const uint32_t b = (i % 7 == 0) ? a : i1;
        uint8_t out[8] = {};
        // The channel count is a template argument, so the loop value has to be matched to an
        // instantiation by hand. A new count in the loop needs its own line here, or `out` stays
        // zero.
        if (n == 3) InterpolateTetrahedral<3>(lut, a, b, i2, out);
        if (n == 4) InterpolateTetrahedral<4>(lut, a, b, i2, out);
        if (n == 7) InterpolateTetrahedral<7>(lut, a, b, i2, out);
        const std::vector<uint8_t> expected =
            colortest::ReferenceLookup(planar, levels, n, a, b, i2);
        ASSERT_EQ(std::vector<uint8_t>(out, out + n), expected) << a << "," << b << "," << i2;
      }
    }
  }
}

// An identity grid gives every input level back.
TEST(Interpolation, IdentityGridIsExact) {
  const std::vector<uint8_t> levels = dbwriter::DefaultGridLevels();
  const std::vector<uint8_t> planar = dbwriter::IdentityMatchingGrid(levels);
  SlotHolder h;
  ASSERT_EQ(PrepareSlot(&h.slot, kMatchingSlot, 3, 0, nullptr, planar.data()), common::kOk);
  for (uint32_t v = 0; v < 256; ++v) {
    uint8_t out[3];
    // The three axes get different values, so swapped axes would show. The result is exact because
    // the error of a rounded fraction is far below half a level: 247 interpolates to 240 + 15 *
    // 30583 / 65536, about 246.9999, and rounds back to 247.
    InterpolateTetrahedral<3>(*LutOf(h.slot), v, 255 - v, v / 2, out);
    EXPECT_EQ(out[0], v);
    EXPECT_EQ(out[1], 255 - v);
    EXPECT_EQ(out[2], v / 2);
  }
}

}  // namespace
}  // namespace chromexa
