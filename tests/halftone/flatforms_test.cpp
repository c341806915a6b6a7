// Flat table forms rebuilt as containers: the exact layouts, and flat
// entries whose headers promise more than they hold.
#include "halftone/flatforms.h"

#include <gtest/gtest.h>

#include <vector>

#include "halftone/tablecontainer.h"
#include "halftonetables.h"
#include "tests/halftone/halftonefixture.h"

namespace {

using common::ERR_INVALID;
using common::kOk;
using dbwriter::ContainerWord;

// Feeds flat halftone tables, built as byte vectors by dbwriter, to the two flat-table converters
// and checks the containers that come back, word by word. Convert is the common path: it runs a
// converter, copies the resulting block into Built and frees the block, so the tests work on plain
// vectors and own no memory block. The layout tests derive their offsets from the item count and
// the data sizes, and the last test checks that malformed entries are refused.
struct Built {
  common::Status status;
  std::vector<uint8_t> bytes;
};

template <typename Fn>
Built Convert(Fn convert, const std::vector<uint8_t>& flat) {
  common::MemBlock block{};
  // Starts at a value that is neither 0 nor a size expected here, so a converter that fails
  // without resetting the size is caught by the check for 0 below.
  uint32_t size = 99;
  Built out{convert(flat.data(), static_cast<uint32_t>(flat.size()), &block, &size), {}};
  if (out.status == kOk) {
    const auto* data = static_cast<const uint8_t*>(block.data);
    // The copy has to come before MemFree, because data points into the block.
    out.bytes.assign(data, data + size);
    common::MemFree(&block);
  } else {
    // A refusal must leave no block and a size of 0, so a caller has nothing to free after an
    // error.
    EXPECT_EQ(block.data, nullptr);
    EXPECT_EQ(size, 0u);
  }
  return out;
}

uint32_t Word(const std::vector<uint8_t>& b, size_t offset) { return ContainerWord(b, offset); }

TEST(FlatToneCurves, TwoCurvesFrom1030Bytes) {
  std::vector<uint8_t> flat =
      dbwriter::FlatToneCurves({halftonetest::LinearCurve(), std::vector<uint16_t>(256, 0x1234)});
  flat.resize(1030, 0xAB);  // the last 6 bytes make no curve
  Built built = Convert(dotrune::ConvertFlatToneCurves, flat);
  ASSERT_EQ(built.status, kOk);
  // 64 bytes of header, items and name, then 592 for each of the two curves: 64 + 2 * 592 = 1248.
  // One curve takes 80 bytes of its own header plus 256 * 2 bytes of data.
  ASSERT_EQ(built.bytes.size(), 1248u);
  const std::vector<uint8_t>& c = built.bytes;
  EXPECT_EQ(Word(c, 0), dotrune::CONTAINER_MAGIC);
  EXPECT_EQ(Word(c, 4), 1248u);
  EXPECT_EQ(Word(c, 8), 4u);
  EXPECT_EQ(Word(c, 12), 0u);
  EXPECT_EQ(Word(c, 16), 0x9A000008u);
  EXPECT_EQ(Word(c, 20), 48u);  // name field at 32 + 8 n
  EXPECT_EQ(Word(c, 24), dotrune::ITEM_INT);
  EXPECT_EQ(Word(c, 28), 2u);
  EXPECT_EQ(Word(c, 36), 64u);  // sub-containers from 48 + 8 n, 592 bytes each
  EXPECT_EQ(Word(c, 44), 656u);
  // The library's own layout equals the writer's.
  EXPECT_EQ(
      c, dbwriter::ToneCurveSet({halftonetest::LinearCurve(), std::vector<uint16_t>(256, 0x1234)}));
  std::vector<uint8_t> copy = c;
  ASSERT_EQ(dotrune::ValidateContainer(copy.data(), copy.size()), kOk);
  int32_t component = -1;
  // Item 1 of a sub-container holds its component number. The second curve starts at 64 + 592 =
  // 656 and must carry 1.
  ASSERT_TRUE(dotrune::ItemInt(c.data() + 656, 1, &component));
  EXPECT_EQ(component, 1);
  EXPECT_EQ(Word(c, 656 + 80), 0x12341234u);  // curve data at 80, copied unchanged
}

TEST(FlatDitherMatrix, EightByEightMatrixLayout) {
  const std::vector<uint16_t> thresholds = halftonetest::SampleThresholds();
  Built built =
      Convert(dotrune::ConvertFlatComponentTable, dbwriter::FlatDitherMatrix(8, 8, 1, thresholds));
  ASSERT_EQ(built.status, kOk);
  const std::vector<uint8_t>& c = built.bytes;
  // Eight items of 8 bytes from offset 16 end at 80, the name field fills 80 to 95, and 64
  // thresholds of 2 bytes follow: 96 + 128 = 224.
  ASSERT_EQ(c.size(), 224u);
  EXPECT_EQ(Word(c, 4), 224u);
  EXPECT_EQ(Word(c, 8), 8u);
  EXPECT_EQ(Word(c, 16), 0x9A000008u);
  EXPECT_EQ(Word(c, 20), 80u);
  EXPECT_EQ(Word(c, 16 + 8 * 4 + 4), 0x80000000u);  // encoding
  EXPECT_EQ(Word(c, 16 + 8 * 6 + 4), 4080u);        // rangeHigh
  // The low part of this word is the number of array entries, 0x40 = 64; the noise array of 6
  // entries in the diffusion test has 0x44000006.
  EXPECT_EQ(Word(c, 16 + 8 * 7), 0x44000040u);
  EXPECT_EQ(Word(c, 16 + 8 * 7 + 4), 96u);
  EXPECT_EQ(c[96] | c[97] << 8, thresholds[0]);
  EXPECT_EQ(c[96 + 126] | c[97 + 126] << 8, thresholds[63]);
  std::vector<uint8_t> copy = c;
  EXPECT_EQ(dotrune::ValidateContainer(copy.data(), copy.size()), kOk);
  // Two planes of 2 x 3: p (2 w h + 8) + 88, plane k at 88 + 8 p + 2 w h k.
  Built two = Convert(dotrune::ConvertFlatComponentTable,
                      dbwriter::FlatDitherMatrix(2, 3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  ASSERT_EQ(two.status, kOk);
  // Each plane adds an 8-byte item and 2 * 3 * 2 = 12 bytes of data, so the total is 2 * 20 + 88 =
  // 128. The second plane starts at 88 + 16 + 12 = 116 with its first value, 7.
  ASSERT_EQ(two.bytes.size(), 2u * (12 + 8) + 88);
  EXPECT_EQ(Word(two.bytes, 16 + 8 * 8 + 4), 88u + 16 + 12);
  EXPECT_EQ(two.bytes[88 + 16 + 12], 7);
}

TEST(FlatDiffusionSet, LayoutAndFourthWord) {
  dbwriter::DiffusionTables tables;
  tables.noiseWidth = 3;
  tables.noiseHeight = 2;
  tables.noise = {1, -2, 3, -4, 5, -6};
  tables.thresholds[0] = std::vector<int16_t>(256, 7);
  tables.thresholds[1] = std::vector<int16_t>(256, 8);
  tables.zeroError[0] = std::vector<int16_t>(256, 9);
  tables.zeroError[1] = std::vector<int16_t>(256, 10);
  Built built = Convert(dotrune::ConvertFlatComponentTable, dbwriter::FlatDiffusionSet(tables));
  ASSERT_EQ(built.status, kOk);
  const std::vector<uint8_t>& c = built.bytes;
  // The sum is 64 for the outer header, 12 + 72 for the noise and 1088 for each of the two table
  // pairs, 2324 in all. A pair is 64 bytes of header and two tables of 512 bytes, which puts its
  // second table at 576.
  ASSERT_EQ(c.size(), 2u * 6 + 2312);
  EXPECT_EQ(Word(c, 8), 4u);
  EXPECT_EQ(Word(c, 16), 0x9A00000Au);
  EXPECT_EQ(Word(c, 20), 48u);
  EXPECT_EQ(Word(c, 28), 64u);
  const uint32_t thresholdsAt = 64 + 12 + 72;
  EXPECT_EQ(Word(c, 36), thresholdsAt);
  EXPECT_EQ(Word(c, 44), thresholdsAt + 1088);
  EXPECT_EQ(Word(c, 64 + 4), 12u + 72);  // HTNOISE000 size
  EXPECT_EQ(Word(c, 64 + 16 + 8 * 4), 0x44000006u);
  EXPECT_EQ(Word(c, 64 + 16 + 8 * 4 + 4), 72u);  // noise data at 72
  EXPECT_EQ(Word(c, thresholdsAt + 16), 0x9A00000Eu);
  EXPECT_EQ(Word(c, thresholdsAt + 16 + 8 * 2 + 4), 64u);
  EXPECT_EQ(Word(c, thresholdsAt + 16 + 8 * 3 + 4), 576u);
  EXPECT_EQ(c[thresholdsAt + 576], 8);
  std::vector<uint8_t> copy = c;
  EXPECT_EQ(dotrune::ValidateContainer(copy.data(), copy.size()), kOk);

  Built refused =
      Convert(dotrune::ConvertFlatComponentTable, dbwriter::FlatDiffusionSet(tables, 2));
  EXPECT_EQ(refused.status, -1);
}

TEST(FlatComponentTable, RefusesShortOrUnknownEntries) {
  std::vector<uint8_t> matrix =
      dbwriter::FlatDitherMatrix(8, 8, 1, halftonetest::SampleThresholds());
  dbwriter::DiffusionTables tables;
  tables.noiseWidth = tables.noiseHeight = 4;
  std::vector<uint8_t> diffusion = dbwriter::FlatDiffusionSet(tables);
  struct Case {
    const char* what;
    std::vector<uint8_t> flat;
  };
  std::vector<uint8_t> kind1 = matrix;
  // The rest stays a complete 8 x 8 matrix, so only the kind can cause the refusal.
  kind1[0] = 1;
  std::vector<uint8_t> negative = matrix;
  negative[3] = 0x80;  // width -32768
  const Case cases[] = {
      {"kind 1", kind1},
      {"one byte", {0}},
      {"header cut", {0, 0, 8, 0, 8}},
      {"matrix one byte short", std::vector<uint8_t>(matrix.begin(), matrix.end() - 1)},
      {"diffusion one byte short", std::vector<uint8_t>(diffusion.begin(), diffusion.end() - 1)},
      {"negative width", negative},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Convert itself also checks that each refusal leaves a null block and size 0.
    EXPECT_EQ(Convert(dotrune::ConvertFlatComponentTable, c.flat).status, ERR_INVALID);
  }
}

}  // namespace
