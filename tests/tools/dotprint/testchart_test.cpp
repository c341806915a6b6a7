// The test chart: rows rendered in any order and by any band equal the rows
// read in sequence; its regions hold what they promise at any size.
#include "testchart.h"

#include <gtest/gtest.h>

#include <set>

namespace dotprint {
namespace {

std::vector<uint8_t> Rows(const TestChart& chart, int first, int count) {
  std::vector<uint8_t> rows(static_cast<size_t>(chart.width()) * 3 * count);
  chart.RenderRows(first, count, rows.data());
  return rows;
}

TEST(TestChartTest, RenderedBandsEqualSequentialRows) {
  TestChart sequential(301, 211);
  const TestChart random(301, 211);
  std::vector<uint8_t> all(301 * 3 * 211);
  for (int y = 0; y < 211; y += 10) {
    ASSERT_TRUE(sequential.ReadRows(&all[301 * 3 * y], std::min(10, 211 - y)));
  }
  EXPECT_FALSE(sequential.ReadRows(all.data(), 1));
  for (int first : {200, 0, 57, 130}) {
    const std::vector<uint8_t> band = Rows(random, first, 11);
    EXPECT_TRUE(std::equal(band.begin(), band.end(), &all[301 * 3 * first])) << first;
  }
}

TEST(TestChartTest, HueWheelRunsEqualThePlainPixelByPixelForm) {
  // Rows through the middle, near the rim and on both sides of the centre,
  // with the centre on and between pixels, in runs of odd lengths.
  struct Case {
    float radius, cx, dy;
    int x0, x1;
  };
  for (const Case& c :
       {Case{992.0f, 1116.0f, -991.5f, 1000, 1233}, Case{992.0f, 1116.0f, 0.0f, 124, 2108},
        Case{992.0f, 1116.0f, 0.5f, 124, 2107}, Case{37.5f, 40.0f, 12.25f, 3, 78},
        Case{37.5f, 40.0f, -36.0f, 29, 52}, Case{5.0f, 5.5f, 2.0f, 0, 11},
        Case{1.0f, 1.0f, 0.5f, 0, 2}}) {
    const size_t bytes = static_cast<size_t>(c.x1) * 3;
    std::vector<uint8_t> fast(bytes, 7), plain(bytes, 7);
    HueWheelRun(c.dy, c.cx, 1.0f / c.radius, c.x0, c.x1, fast.data());
    HueWheelRunPlain(c.dy, c.cx, 1.0f / c.radius, c.x0, c.x1, plain.data());
    EXPECT_EQ(fast, plain) << c.radius << " " << c.dy;
  }
}

TEST(TestChartTest, RegionsHoldRampsColoursAndStrokes) {
  const TestChart chart(1200, 800);
  auto pixel = [&](int x, int y) {
    const std::vector<uint8_t> row = Rows(chart, y, 1);
    return std::array<int, 3>{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
  };
  // The gray ramp runs from white to black without going back.
  const std::vector<uint8_t> ramp = Rows(chart, 50, 1);
  int last = 256;
  for (int x = 30; x < 1170; ++x) {
    EXPECT_EQ(ramp[3 * x], ramp[3 * x + 1]);
    EXPECT_LE(ramp[3 * x], last);
    last = ramp[3 * x];
  }
  EXPECT_EQ(ramp[3 * 30], 255);
  EXPECT_EQ(ramp[3 * 1169], 0);
  // Margins are paper.
  EXPECT_EQ(pixel(5, 50), (std::array<int, 3>{255, 255, 255}));
  // The hue wheel holds many different colours.
  std::set<std::array<int, 3>> colours;
  for (int x = 30; x < 300; x += 3) colours.insert(pixel(x, 480));
  EXPECT_GT(colours.size(), 40u);
  // Fine lines and text put pure black on the page.
  int black = 0;
  for (int y = 650; y < 775; y += 2) {
    const std::vector<uint8_t> row = Rows(chart, y, 1);
    for (int x = 0; x < 1200; ++x)
      black += row[3 * x] == 0 && row[3 * x + 1] == 0 && row[3 * x + 2] == 0;
  }
  EXPECT_GT(black, 500);
}

// Every character of the text is drawn at every size: the largest size,
// broken into lines before the right edge, holds 16 times the ink of the
// smallest line. At this width the largest size does not fit on one line.
TEST(TestChartTest, LargestTextIsWrappedNotCut) {
  const int width = 2400, height = 1600;
  const TestChart chart(width, height);
  int y0 = 0;
  while (static_cast<int64_t>(y0) * 1000 / height < 810) ++y0;
  const int margin = width / 40, textLeft = margin + (width - 2 * margin) * 48 / 100;
  auto blackIn = [&](int dy0, int dy1) {
    int black = 0;
    const std::vector<uint8_t> rows = Rows(chart, y0 + dy0, dy1 - dy0);
    for (int r = 0; r < dy1 - dy0; ++r) {
      for (int x = textLeft; x < width; ++x) {
        const uint8_t* p = &rows[(static_cast<size_t>(r) * width + x) * 3];
        black += p[0] == 0 && p[1] == 0 && p[2] == 0;
      }
    }
    return black;
  };
  const int smallest = blackIn(0, 7);
  EXPECT_GT(smallest, 100);
  // Sizes 1, 2 and 3 take one line each (10, 20 and 30 rows); size 4 follows.
  EXPECT_EQ(blackIn(60, 60 + 2 * 40), 16 * smallest);
  EXPECT_EQ(blackIn(60 + 28, 60 + 40), 0);  // the gap between its two lines
}

TEST(TestChartTest, TinyAndOddSizesRender) {
  for (const auto& size : {std::pair{8, 8}, std::pair{9, 1000}, std::pair{3001, 13}}) {
    const TestChart chart(size.first, size.second);
    const std::vector<uint8_t> rows = Rows(chart, 0, size.second);
    EXPECT_EQ(rows.size(), static_cast<size_t>(size.first) * 3 * size.second);
  }
}

}  // namespace
}  // namespace dotprint
