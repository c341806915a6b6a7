// Band entry points over ordered-dither components whose thresholds are
// known (cell i of row r holds 4 (8 r + c)): argument checks, edge clearing,
// the layout cache and the all-components call.
#include "halftone/bandbinarize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dotrune.h"
#include "tests/halftone/halftonefixture.h"

namespace {

using common::ERR_INVALID;
using halftonetest::HalftoneJob;

class BandTest : public testing::Test {
 protected:
  void Start(bool componentState, std::initializer_list<int> components = {0, 1, 2, 3}) {
    for (int i : components) job_.AddDitherComponent(i);
    job_.Write();
    ASSERT_EQ(HT2Open(&handle_), 0);
    const int32_t r = componentState ? HT2InitComponent(&job_.settings, handle_)
                                     : HT2Init(&job_.settings, handle_);
    ASSERT_GT(r, 0);
  }
  void TearDown() override { HT2Close(handle_); }

  HalftoneJob job_;
  HalftoneHandle* handle_ = nullptr;
};

// The dot a pixel gets from the sample matrix through the linear curve.
bool Dot(int line, int x, int v) { return 4 * ((line % 8) * 8 + x % 8) < v; }

TEST_F(BandTest, ClearsEdgesAndBinarisesTheMiddle) {
  Start(false);
  // Only input pixels 3-7 of the run carry ink; the cleared edges hide the rest.
  std::vector<uint8_t> src(10 * 4, 0);
  for (int k = 0; k < 10; ++k) src[4 * k] = (k >= 3 && k <= 7) ? 255 : 200;
  uint8_t dst[3] = {0xFF, 0xFF, 0xFF};
  ASSERT_EQ(HT2Binary(src.data(), dst, PF_CMYK32, 0, 10, 3, 2, 5, 0, 0, 0, handle_), 0);
  // Pixels 5-7 and 13-14 cleared, 8-12 set, 0-4 and 15 untouched.
  EXPECT_EQ(dst[0], 0xF8);
  EXPECT_EQ(dst[1], 0xF9);
  EXPECT_EQ(dst[2], 0xFF);
}

// Null buffers and arrays are refused with a status, never followed: the
// all-components call's arrays and their entries for halftoned components,
// the depth report's buffer and the matrix writers' buffers.
TEST_F(BandTest, NullBuffersAreRefused) {
  Start(true);
  std::vector<uint8_t> src(64, 255);
  std::vector<std::vector<uint8_t>> dots(8, std::vector<uint8_t>(8, 0x5A));
  const uint8_t* srcs[8] = {};
  uint8_t* dsts[8] = {};
  int32_t starts[8] = {}, ends[8] = {};
  for (int c = 0; c < 4; ++c) {
    srcs[c] = src.data();
    dsts[c] = dots[static_cast<size_t>(c)].data();
    ends[c] = 16;
  }
  EXPECT_EQ(HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, ends, starts, 0, handle_), 0);
  EXPECT_EQ(HT2BinaryComponent(nullptr, dsts, LAYOUT_PLANAR, ends, starts, 1, handle_),
            ERR_INVALID);
  EXPECT_EQ(HT2BinaryComponent(srcs, nullptr, LAYOUT_PLANAR, ends, starts, 1, handle_),
            ERR_INVALID);
  EXPECT_EQ(HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, nullptr, starts, 1, handle_),
            ERR_INVALID);
  EXPECT_EQ(HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, ends, nullptr, 1, handle_), ERR_INVALID);
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE("component " + std::to_string(c));
    const uint8_t* noSrcs[8];
    uint8_t* noDsts[8];
    std::copy(srcs, srcs + 8, noSrcs);
    std::copy(dsts, dsts + 8, noDsts);
    noSrcs[c] = nullptr;
    EXPECT_EQ(HT2BinaryComponent(noSrcs, dsts, LAYOUT_PLANAR, ends, starts, 1, handle_),
              ERR_INVALID);
    noDsts[c] = nullptr;
    EXPECT_EQ(HT2BinaryComponent(srcs, noDsts, LAYOUT_PLANAR, ends, starts, 1, handle_),
              ERR_INVALID);
  }
  EXPECT_EQ(HT2GetBinParm(BINPARM_DETAIL_SELECTOR, &job_.settings, nullptr), ERR_INVALID);
  EXPECT_EQ(HT2GetBinParm(BINPARM_DETAIL_SELECTOR, nullptr, dots[0].data()), ERR_INVALID);
  EXPECT_EQ(HT2GetHSDitherMatrix(nullptr, handle_), ERR_INVALID);
  EXPECT_EQ(HT2GetDitherMatrix(nullptr, handle_), ERR_INVALID);
  EXPECT_EQ(HT2GetDitherMatrixThresholdArray(nullptr, 0, handle_), ERR_INVALID);
  EXPECT_EQ(HT2Init(nullptr, handle_), ERR_INVALID);
  EXPECT_EQ(HT2Init(&job_.settings, nullptr), ERR_INVALID);
}

TEST_F(BandTest, RefusesBadArgumentsWithoutWriting) {
  Start(false);
  const std::vector<uint8_t> src(64, 255);
  struct Case {
    const char* what;
    int32_t component, width, leftClear, rightClear, x, extraPixels;
  };
  const Case cases[] = {
      {"component 8", 8, 4, 0, 0, 0, 0},
      {"component -1", -1, 4, 0, 0, 0, 0},
      {"absent component", 4, 4, 0, 0, 0, 0},
      {"negative x", 0, 4, 0, 0, -1, 0},
      {"negative width", 0, -4, 0, 0, 0, 0},
      {"negative leftClear", 0, 4, -1, 0, 0, 0},
      {"negative rightClear", 0, 4, 0, -1, 0, 0},
      {"negative extraPixels", 0, 4, 0, 0, 0, -1},
      {"clears wider than the run", 0, 4, 3, 2, 0, 0},
      {"one past maxPixels", 0, 4, 0, 0, 990, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t dst[4] = {0x5A, 0x5A, 0x5A, 0x5A};
    EXPECT_EQ(HT2Binary(src.data(), dst, PF_CMYK32, c.component, c.width, c.leftClear, c.rightClear,
                        c.x, c.extraPixels, 0, 0, handle_),
              ERR_INVALID);
    EXPECT_EQ(dst[0], 0x5A);
  }
  std::vector<uint8_t> dst(200, 0);
  EXPECT_EQ(HT2Binary(src.data(), dst.data(), PF_CMYK32, 0, 4, 0, 0, 990, 6, 0, 0, handle_), 0);
  EXPECT_EQ(HT2Binary(src.data(), dst.data(), 14, 0, 4, 0, 0, 0, 0, 0, 0, handle_), ERR_INVALID);
  EXPECT_EQ(HT2Binary(src.data(), dst.data(), PF_CMYK32, 0, 4, 0, 0, 0, 0, 0, 0, nullptr),
            ERR_INVALID);
  // A run that binarises nothing reads no input, and an empty one writes no
  // output either; the call still reaches the method (which records the line).
  EXPECT_EQ(HT2Binary(nullptr, nullptr, PF_CMYK32, 0, 0, 0, 0, 5, 0, 0, 0, handle_), 0);
  uint8_t cleared = 0x5A;
  EXPECT_EQ(HT2Binary(nullptr, &cleared, PF_CMYK32, 0, 4, 3, 1, 0, 0, 0, 0, handle_), 0);
  EXPECT_EQ(cleared, 0x0A);
  EXPECT_EQ(HT2Binary(nullptr, &cleared, PF_CMYK32, 0, 4, 0, 0, 0, 0, 0, 0, handle_), ERR_INVALID);
  EXPECT_EQ(HT2Binary(src.data(), nullptr, PF_CMYK32, 0, 4, 4, 0, 0, 0, 0, 0, handle_),
            ERR_INVALID);
  // Only the low 16 bits of the component and width count.
  EXPECT_EQ(
      HT2Binary(src.data(), dst.data(), PF_CMYK32, 0x10000, 0x10004, 0, 0, 0, 0, 0, 0, handle_), 0);
}

TEST_F(BandTest, LayoutCacheFollowsTheCode) {
  Start(false);
  const uint8_t src[8 * 4] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0,
                              255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
  uint8_t dst = 0;
  ASSERT_EQ(HT2Binary(src, &dst, PF_CMYK32, 0, 8, 0, 0, 0, 0, 0, 0, handle_), 0);
  EXPECT_EQ(dst, 0xFF);  // byte 0 of each pixel
  EXPECT_EQ(handle_->layoutCode, PF_CMYK32);
  ASSERT_EQ(HT2Binary(src, &dst, PF_KYMC32, 0, 8, 0, 0, 0, 0, 0, 0, handle_), 0);
  EXPECT_EQ(dst, 0x00);  // byte 3 of each pixel
  EXPECT_EQ(handle_->componentOffset[0], 3);
  // A code without a row leaves the cache alone.
  EXPECT_EQ(HT2Binary(src, &dst, 17, 0, 8, 0, 0, 0, 0, 0, 0, handle_), ERR_INVALID);
  EXPECT_EQ(handle_->layoutCode, PF_KYMC32);
  // The low 16 bits select the row; the cache keeps the full code.
  ASSERT_EQ(HT2Binary(src, &dst, 0x10000 | PF_CMYK32, 0, 8, 0, 0, 0, 0, 0, 0, handle_), 0);
  EXPECT_EQ(dst, 0xFF);
  EXPECT_EQ(handle_->layoutCode, 0x10000 | PF_CMYK32);
}

// The "none" value that every initialisation leaves in the cache is no
// layout: a band call naming it must not run on the cache's stale row.
TEST_F(BandTest, NoneMarkerIsNoLayout) {
  Start(true);
  const uint8_t src[8 * 4] = {};
  uint8_t dst = 0x5A;
  ASSERT_EQ(handle_->layoutCode, -128);
  EXPECT_EQ(HT2Binary(src, &dst, -128, 0, 8, 0, 0, 0, 0, 0, 0, handle_), ERR_INVALID);
  EXPECT_EQ(dst, 0x5A);
  const uint8_t* srcs[8] = {src, src, src, src, src, src, src, src};
  uint8_t* dsts[8] = {&dst, &dst, &dst, &dst, &dst, &dst, &dst, &dst};
  int32_t starts[8] = {};
  int32_t ends[8] = {8, 8, 8, 8, 0, 0, 0, 0};
  EXPECT_EQ(HT2BinaryComponent(srcs, dsts, -128, ends, starts, 0, handle_), ERR_INVALID);
  EXPECT_EQ(dst, 0x5A);
  // After a real layout the marker is still refused, and the cache is kept.
  ASSERT_EQ(HT2Binary(src, &dst, PF_CMYK32, 0, 8, 0, 0, 0, 0, 0, 0, handle_), 0);
  EXPECT_EQ(HT2Binary(src, &dst, -128, 0, 8, 0, 0, 0, 0, 0, 0, handle_), ERR_INVALID);
  EXPECT_EQ(handle_->layoutCode, PF_CMYK32);
}

TEST_F(BandTest, BlackOnlyLayoutHasOnlyComponentThree) {
  Start(false);
  const uint8_t src[8] = {255, 255, 255, 255, 255, 255, 255, 255};
  uint8_t dst = 0;
  EXPECT_EQ(HT2Binary(src, &dst, PF_BLACK8, 0, 8, 0, 0, 0, 0, 0, 0, handle_), ERR_INVALID);
  ASSERT_EQ(HT2Binary(src, &dst, PF_BLACK8, 3, 8, 0, 0, 0, 0, 0, 0, handle_), 0);
  EXPECT_EQ(dst, 0xFF);
}

TEST_F(BandTest, AllComponentsCallMatchesSingleRuns) {
  Start(true);
  // Planar input: one buffer per component.
  std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(40));
  for (int i = 0; i < 8; ++i) {
    for (int x = 0; x < 40; ++x) planes[i][x] = static_cast<uint8_t>((x * 37 + i * 51) % 256);
  }
  std::vector<std::vector<uint8_t>> out(8, std::vector<uint8_t>(5, 0xA5));
  const uint8_t* srcs[8];
  uint8_t* dsts[8];
  for (int i = 0; i < 8; ++i) {
    srcs[i] = planes[i].data();
    dsts[i] = out[i].data();
  }
  int32_t starts[8] = {3, 0, 9, 9, 0, 0, 0, 0};
  int32_t ends[8] = {37, 40, 9, 30, 0, 0, 0, 0};
  ASSERT_EQ(HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, ends, starts, 11, handle_), 0);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= starts[i] && x < ends[i];
      const bool bit = (out[i][x / 8] >> (7 - x % 8)) & 1;
      const bool background = (0xA5 >> (7 - x % 8)) & 1;
      EXPECT_EQ(bit, inside ? Dot(11, x, planes[i][x]) : background) << x;
    }
  }
  EXPECT_EQ(out[4], std::vector<uint8_t>(5, 0xA5));  // not halftoned

  int32_t badEnds[8] = {37, 40, 9, 1001, 0, 0, 0, 0};
  EXPECT_EQ(HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, badEnds, starts, 11, handle_),
            ERR_INVALID);
  int32_t badStarts[8] = {-1, 0, 9, 9, 0, 0, 0, 0};
  EXPECT_EQ(HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, ends, badStarts, 11, handle_),
            ERR_INVALID);
  int32_t reversed[8] = {38, 0, 9, 9, 0, 0, 0, 0};
  EXPECT_EQ(HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, ends, reversed, 11, handle_),
            ERR_INVALID);
  EXPECT_EQ(HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, ends, starts, -1, handle_), ERR_INVALID);
  EXPECT_EQ(HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, nullptr, starts, 1, handle_),
            ERR_INVALID);
  srcs[2] = nullptr;
  EXPECT_EQ(HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, ends, starts, 1, handle_), ERR_INVALID);
  // The black-only layout lacks component 0.
  srcs[2] = planes[2].data();
  EXPECT_EQ(HT2BinaryComponent(srcs, dsts, PF_BLACK8, ends, starts, 1, handle_), ERR_INVALID);
}

TEST_F(BandTest, AllComponentsCallNeedsComponentState) {
  Start(false);
  const uint8_t* srcs[8] = {};
  uint8_t* dsts[8] = {};
  int32_t starts[8] = {};
  int32_t ends[8] = {};
  EXPECT_EQ(HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, ends, starts, 0, handle_), ERR_INVALID);
}

TEST(BandCalls, NothingHalftonedIsRefused) {
  HalftoneJob job;
  job.Write();
  HalftoneHandle* handle = nullptr;
  ASSERT_EQ(HT2Open(&handle), 0);
  ASSERT_EQ(HT2InitComponent(&job.settings, handle), 0);
  uint8_t buffer[8] = {};
  const uint8_t* srcs[8] = {buffer, buffer, buffer, buffer, buffer, buffer, buffer, buffer};
  uint8_t* dsts[8] = {buffer, buffer, buffer, buffer, buffer, buffer, buffer, buffer};
  int32_t starts[8] = {};
  int32_t ends[8] = {};
  EXPECT_EQ(HT2BinaryComponent(srcs, dsts, PF_CMYK32, ends, starts, 0, handle), ERR_INVALID);
  EXPECT_EQ(HT2Binary(buffer, buffer, PF_CMYK32, 0, 1, 0, 0, 0, 0, 0, 0, handle), ERR_INVALID);
  HT2Close(handle);
  EXPECT_EQ(HT2Binary(buffer, buffer, PF_CMYK32, 0, 1, 0, 0, 0, 0, 0, 0, nullptr), ERR_INVALID);
}

}  // namespace
