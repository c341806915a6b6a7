// The colour library's exports (context, correction, queries, black dots)
// through the shared library: arguments read in their low 16 bits, statuses
// narrowed to 16 bits.
#include <gtest/gtest.h>

#include <cstring>

#include "chromexa.h"
#include "tests/color/colorfixture.h"

namespace {

using colortest::ColorJob;

TEST(ColorExports, LifecycleAndQueries) {
  ColorJob job;
  job.settings.adjustMode = 1;
  job.Write();
  ColorContext* context = nullptr;
  ASSERT_EQ(WC4Init(&context, &job.settings), 1);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(WC4Reset(&context, &job.settings), 3);
  uint8_t result[8];
  EXPECT_EQ(WC4GetSearchData(context, result, 0xFFFFFFFFu), 0x31474154u);  // "TAG1"
  EXPECT_EQ(result[0], 0x11);
  char name[24];
  EXPECT_EQ(WC4GetProfileNameC(context, name, 0), 0x31474154u);
  EXPECT_STREQ(name, "set name two");
  EXPECT_EQ(WC4Close(context), 0);
  EXPECT_EQ(WC4Close(nullptr), 0);
  EXPECT_EQ(WC4Reset(nullptr, &job.settings), ERR_INVALID);
}

TEST(ColorExports, FailuresAsSixteenBitStatuses) {
  ColorJob job;
  job.RemoveTable(colortest::kInkId);
  job.Write();
  ColorContext* context = nullptr;
  EXPECT_EQ(WC4Init(&context, &job.settings), ERR_NOMEMORY);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(WC4Init(nullptr, &job.settings), ERR_INVALID);
}

TEST(ColorExports, LowSixteenBitsOfRunArguments) {
  ColorJob job;
  job.record.lutIdDefault = 0;  // colours pass unchanged through a copy
  job.Write();
  ColorContext* context = nullptr;
  ASSERT_EQ(WC4Init(&context, &job.settings), 0);
  const uint8_t source[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint8_t destination[9] = {};
  // Width 0x10003 is 3, start 0x20001 is 1.
  EXPECT_EQ(WC4BitmapColorCorrection(PF_RGB24, source, destination, 0x10003, 0x20001, 0, context),
            0);
  const uint8_t expected[9] = {0, 0, 0, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(std::memcmp(destination, expected, 9), 0);
  uint32_t value = 0;
  EXPECT_EQ(WC4PixelColorCorrection(4, 0x123456, &value, context), ERR_INVALID);

  uint8_t p1[2] = {0, 0}, p2[2] = {0, 0}, p3[2] = {0, 0}, p4[2] = {0xFF, 0xFF};
  // Width 0x10010 is 16; four-ink job: black where no RGB bit is set.
  EXPECT_EQ(WC4OnDotBlack(p1, p2, p3, p4, 0x10010, 0x10008, 0, 0, context), 0);
  EXPECT_EQ(p4[0], 0x00);
  EXPECT_EQ(p4[1], 0xFF);
  EXPECT_EQ(WC4Close(context), 0);
}

}  // namespace
