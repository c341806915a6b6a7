// Byte-order helpers: swap groups, partial groups, and the run-time host test.
#include "common/byteorder.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(SwapBytes, SwapsWholeGroupsOnly) {
  struct Case {
    uint32_t length;
    uint16_t unit;
    std::array<uint8_t, 7> expected;
  };
  const Case cases[] = {
      {7, 4, {4, 3, 2, 1, 5, 6, 7}},  // the last three bytes form no group
      {7, 2, {2, 1, 4, 3, 6, 5, 7}}, {7, 1, {1, 2, 3, 4, 5, 6, 7}},  // unit 1 means no swapping
      {3, 4, {1, 2, 3, 4, 5, 6, 7}},                                 // shorter than one group
      {7, 3, {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " unit " << c.unit);
    std::array<uint8_t, 7> data = {1, 2, 3, 4, 5, 6, 7};
    common::SwapBytes(data.data(), c.length, c.unit);
    EXPECT_EQ(data, c.expected);
  }
}

TEST(HostIsBigEndian, MatchesTheCompilersByteOrder) {
  EXPECT_EQ(common::HostIsBigEndian(), __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 1 : 0);
}

TEST(LittleEndianLoads, ReadFileOrderOnEveryHost) {
  const uint8_t bytes[4] = {0x01, 0x00, 0x03, 0x80};
  EXPECT_EQ(common::LoadLE32(bytes), 0x80030001u);
  EXPECT_EQ(common::LoadLE16s(bytes + 2), static_cast<int16_t>(0x8003));
}

}  // namespace
