// The preview: paper stays white, full dots show the ink, partial coverage
// averages in linear light, and both ways of combining inks agree.
#include "previewrenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "inkcoverage.h"

namespace dotprint {
namespace {

constexpr PaletteEntry kRed{200, 30, 40};
constexpr PaletteEntry kBlue{20, 60, 210};

std::vector<uint8_t> Render(const PreviewRenderer& r,
                            const std::vector<std::vector<uint8_t>>& planes,
                            const std::vector<size_t>& strides, int rows) {
  std::vector<const uint8_t*> dots;
  for (const auto& p : planes) dots.push_back(p.data());
  std::vector<uint8_t> out(static_cast<size_t>(r.width()) * 3);
  r.RenderRow(dots.data(), strides.data(), rows, out.data());
  return out;
}

TEST(PreviewRendererTest, PaperFullDotsAndHalfCoverage) {
  const PreviewRenderer r(16, 2, 2, {{1, kRed}});
  // Columns 0-7 no dots, 8-11 full, 12-15 every other dot.
  const std::vector<std::vector<uint8_t>> plane = {{0x00, 0xF5, 0x00, 0xF5}};
  const std::vector<uint8_t> out = Render(r, plane, {2}, 2);
  ASSERT_EQ(r.width(), 8);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[3 * 3 + 1], 255);
  EXPECT_NEAR(out[3 * 4], kRed.r, 1);
  EXPECT_NEAR(out[3 * 5 + 1], kRed.g, 1);
  // Half coverage is the mean of paper and ink in linear light.
  for (int c = 0; c < 3; ++c) {
    const uint8_t ink = c == 0 ? kRed.r : c == 1 ? kRed.g : kRed.b;
    const uint8_t expected = LinearToSrgb((1.0f + SrgbToLinear(ink)) / 2);
    EXPECT_NEAR(out[3 * 6 + c], expected, 1) << c;
  }
}

TEST(PreviewRendererTest, DotValuesScaleCoverage) {
  // A 2-bit value 3 is full ink, 0 paper; 4-bit 15 is full ink too.
  const PreviewRenderer two(4, 1, 1, {{2, kBlue}});
  const std::vector<uint8_t> a = Render(two, {{0xC0}}, {1}, 1);  // values 3, 0, 0, 0
  EXPECT_NEAR(a[0], kBlue.r, 1);
  EXPECT_EQ(a[3], 255);
  const PreviewRenderer four(2, 1, 1, {{4, kBlue}});
  const std::vector<uint8_t> b = Render(four, {{0xF0}}, {1}, 1);
  EXPECT_NEAR(b[2], kBlue.b, 1);
  EXPECT_EQ(b[5], 255);
  // Double width: either of the two dots is half the pixel's ink, the
  // methods' middle level of 128 of 255.
  EXPECT_FLOAT_EQ(DotCoverage(2, 2, true), 128.0f / 255);
  EXPECT_FLOAT_EQ(DotCoverage(1, 2, true), 128.0f / 255);
  EXPECT_FLOAT_EQ(DotCoverage(2, 2, false), 2.0f / 3.0f);
  // Three output levels in two bits: code 2 is the full dot.
  EXPECT_EQ(FullDotValue(2, 3, false), 2);
  EXPECT_FLOAT_EQ(DotCoverage(2, 2, false, FullDotValue(2, 3, false)), 1.0f);
  // The middle of three levels is the methods' 128 of 255.
  EXPECT_FLOAT_EQ(DotCoverage(1, 2, false, 2), 128.0f / 255);
  EXPECT_EQ(FullDotValue(2, 4, false), 0);
  EXPECT_EQ(FullDotValue(2, 3, true), 0);  // double width does not use levels
  EXPECT_EQ(FullDotValue(1, 0, false), 0);
  const PreviewRenderer pairs(2, 1, 2, {{2, kBlue, true}});
  const PreviewRenderer halves(4, 1, 4, {{1, kBlue}});
  EXPECT_EQ(Render(pairs, {{0x90}}, {1}, 1), Render(halves, {{0xA0}}, {1}, 1));
}

TEST(PreviewRendererTest, CombinedTableAgreesWithPerInkProducts) {
  // Four 1-bit inks fit the combined table; the same dots as 4-bit values
  // (0 or 15) take the per-ink products.
  std::mt19937 random(7);
  const int width = 40, rows = 3;
  const PaletteEntry colours[4] = {{0, 160, 228}, {228, 0, 124}, {255, 232, 0}, {30, 28, 30}};
  std::vector<std::vector<uint8_t>> oneBit(4, std::vector<uint8_t>(5 * rows));
  std::vector<std::vector<uint8_t>> fourBit(4, std::vector<uint8_t>(20 * rows));
  for (int i = 0; i < 4; ++i) {
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < width; ++x) {
        if (random() % 3 != 0) continue;
        oneBit[i][5 * y + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        fourBit[i][20 * y + x / 2] |= static_cast<uint8_t>(x % 2 ? 0x0F : 0xF0);
      }
    }
  }
  std::vector<PreviewInk> inks1, inks4;
  for (const PaletteEntry& c : colours) {
    inks1.push_back({1, c});
    inks4.push_back({4, c});
  }
  const PreviewRenderer combined(width, rows, 4, inks1), products(width, rows, 4, inks4);
  const std::vector<uint8_t> a = Render(combined, oneBit, {5, 5, 5, 5}, rows);
  const std::vector<uint8_t> b = Render(products, fourBit, {20, 20, 20, 20}, rows);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1) << i;
}

TEST(PreviewRendererTest, CodesCountAsTheMethodAssumes) {
  struct Case {
    int code, bits;
    bool twoDots, leftDotFull;
    int fullValue;
    float coverage;
  };
  // Double width: two half dots, or (flags bit 0) the left dot alone as a full level.
  for (const Case& c :
       {Case{2, 2, true, false, 0, 128.0f / 255}, Case{3, 2, true, false, 0, 1.0f},
        Case{2, 2, true, true, 0, 1.0f}, Case{1, 2, true, true, 0, 0.0f},
        Case{0, 2, true, true, 0, 0.0f}, Case{1, 2, false, false, 2, 128.0f / 255},
        Case{1, 4, false, false, 4, 64.0f / 255}, Case{3, 4, false, false, 4, 192.0f / 255},
        Case{9, 4, false, false, 0, 0.6f}, Case{1, 1, false, false, 0, 1.0f}}) {
    EXPECT_FLOAT_EQ(DotCoverage(c.code, c.bits, c.twoDots, c.fullValue, c.leftDotFull), c.coverage)
        << c.code << " " << c.bits << " " << c.twoDots << " " << c.leftDotFull;
  }
  // The summary counts the same amounts, whole bytes by table and the tail dot by dot.
  const InkCoverage leftFull({2, kRed, true, 0, true}, 5);
  const InkCoverage twoHalves({2, kRed, true, 0, false}, 5);
  const uint8_t row[2] = {0xAA, 0xBF};  // codes 2, 2, 2, 2 | 2, then bits past the row
  EXPECT_DOUBLE_EQ(leftFull.RowSum(row), 5.0);
  EXPECT_NEAR(twoHalves.RowSum(row), 5 * 128.0 / 255, 1e-6);
  EXPECT_DOUBLE_EQ(leftFull.Percent(10.0, 4), 50.0);
  const InkCoverage oneBit({1, kRed}, 11);
  const uint8_t bits[2] = {0xFF, 0xE0};
  EXPECT_DOUBLE_EQ(oneBit.RowSum(bits), 11.0);
  // One-bit rows long enough for the word counts (up to more than 31 words;
  // bytes mostly full, half random or mostly random) count their set dots.
  std::mt19937 random(614);
  for (const int width : {63, 64, 65, 1000, 1984, 2048, 4960}) {
    const InkCoverage ink({1, kRed}, width);
    std::vector<uint8_t> dots((static_cast<size_t>(width) + 7) / 8 + 1);
    for (const uint32_t density : {1u, 128u, 255u}) {
      for (uint8_t& b : dots) b = random() % 256 < density ? static_cast<uint8_t>(random()) : 0xFF;
      int want = 0;
      for (int x = 0; x < width; ++x) want += dots[static_cast<size_t>(x / 8)] >> (7 - x % 8) & 1;
      EXPECT_DOUBLE_EQ(ink.RowSum(dots.data()), want)
          << "width " << width << " density " << density;
    }
  }
}

// A random packed plane of `rows` rows of `width` values of `bits` bits.
std::vector<uint8_t> RandomPlane(std::mt19937& random, int bits, int width, int rows,
                                 size_t* stride) {
  *stride = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8 + 1;
  std::vector<uint8_t> plane(*stride * static_cast<size_t>(rows));
  for (uint8_t& b : plane) b = static_cast<uint8_t>(random() >> 24);
  return plane;
}

int ValueAt(const uint8_t* row, int bits, int x) {
  const int bit = x * bits;
  return row[bit / 8] >> (8 - bits - bit % 8) & ((1 << bits) - 1);
}

TEST(PreviewRendererTest, RowsEqualThePlainPixelByPixelSums) {
  // Each preview pixel: per device pixel the product of the inks' linear
  // reflectances (ink by ink), summed row by row, left to right, scaled to
  // 4096 levels and turned to sRGB. Combined tables (up to 12 bits) and
  // per-ink factors (more) must give exactly these bytes.
  struct Case {
    std::vector<PreviewInk> inks;
    int width, rows, factor;
  };
  const PaletteEntry c[6] = {{0, 160, 228}, {228, 0, 124},   {255, 232, 0},
                             {30, 28, 30},  {120, 200, 240}, {240, 150, 200}};
  const std::vector<Case> cases = {
      {{{1, c[0]}, {1, c[1]}, {1, c[2]}, {1, c[3]}}, 77, 4, 4},
      {{{1, c[3]}}, 9, 1, 1},
      {{{2, c[0], true}, {2, c[1], true, 0, true}, {2, c[2]}, {2, c[3], false, 2}}, 41, 3, 3},
      {{{2, c[0]}, {2, c[1]}, {2, c[2]}, {2, c[3]}, {2, c[4]}, {2, c[5]}}, 30, 2, 5},
      {{{4, c[0]}, {4, c[1]}, {4, c[2]}, {4, c[3], false, 4}}, 23, 3, 2},
      {{{8, c[1]}, {1, c[2]}}, 13, 2, 4},
  };
  std::mt19937 random(11);
  for (size_t n = 0; n < cases.size(); ++n) {
    const Case& k = cases[n];
    std::vector<std::vector<uint8_t>> planes;
    std::vector<size_t> strides(k.inks.size());
    for (size_t i = 0; i < k.inks.size(); ++i)
      planes.push_back(RandomPlane(random, k.inks[i].bits, k.width, k.rows, &strides[i]));
    const PreviewRenderer r(k.width, k.rows, k.factor, k.inks);
    const std::vector<uint8_t> out = Render(r, planes, strides, k.rows);
    for (int px = 0; px < r.width(); ++px) {
      float sums[3] = {0, 0, 0};
      int columns = 0;
      for (int y = 0; y < k.rows; ++y) {
        columns = 0;
        for (int x = px * k.factor; x < std::min(k.width, (px + 1) * k.factor); ++x, ++columns) {
          float product[3] = {1.0f, 1.0f, 1.0f};
          for (size_t i = 0; i < k.inks.size(); ++i) {
            const PreviewInk& ink = k.inks[i];
            const int v =
                ValueAt(planes[i].data() + strides[i] * static_cast<size_t>(y), ink.bits, x);
            const float coverage =
                DotCoverage(v, ink.bits, ink.twoDots, ink.fullValue, ink.leftDotFull);
            const uint8_t rgb[3] = {ink.color.r, ink.color.g, ink.color.b};
            for (int ch = 0; ch < 3; ++ch)
              product[ch] *= 1.0f - coverage * (1.0f - SrgbToLinear(rgb[ch]));
          }
          for (int ch = 0; ch < 3; ++ch) sums[ch] += product[ch];
        }
      }
      const float scale = 4096.0f / static_cast<float>(columns * k.rows);
      for (int ch = 0; ch < 3; ++ch) {
        const int level = std::clamp(static_cast<int>(sums[ch] * scale), 0, 4095);
        ASSERT_EQ(out[static_cast<size_t>(px) * 3 + static_cast<size_t>(ch)],
                  LinearToSrgb((static_cast<float>(level) + 0.5f) / 4096.0f))
            << "case " << n << " pixel " << px << " channel " << ch;
      }
    }
  }
}

TEST(PreviewRendererTest, RowSumsEqualTheDotByDotSums) {
  // Whole-dot inks are counted in integers (1-bit by population count), the
  // others by byte tables; both against DotCoverage dot by dot.
  const std::vector<PreviewInk> inks = {{1, kRed},       {2, kRed, true, 0, true},
                                        {2, kRed, true}, {2, kRed, false, 2},
                                        {4, kRed},       {8, kRed}};
  std::mt19937 random(5);
  for (const PreviewInk& ink : inks) {
    for (const int width : {1, 70, 203}) {
      size_t stride = 0;
      const std::vector<uint8_t> row = RandomPlane(random, ink.bits, width, 1, &stride);
      double expected = 0;
      for (int x = 0; x < width; ++x) {
        expected += DotCoverage(ValueAt(row.data(), ink.bits, x), ink.bits, ink.twoDots,
                                ink.fullValue, ink.leftDotFull);
      }
      EXPECT_NEAR(InkCoverage(ink, width).RowSum(row.data()), expected, 1e-9)
          << ink.bits << " bits, width " << width;
    }
  }
}

TEST(PreviewRendererTest, ViewingFactorAveragesTo150PixelsPerInch) {
  EXPECT_EQ(PreviewRenderer::ViewingFactor(600), 4);
  EXPECT_EQ(PreviewRenderer::ViewingFactor(360), 2);
  EXPECT_EQ(PreviewRenderer::ViewingFactor(150), 1);
  EXPECT_EQ(PreviewRenderer::ViewingFactor(72), 1);
  EXPECT_EQ(PreviewRenderer::ViewingFactor(1440), 10);
}

TEST(PreviewRendererTest, FactorBringsWidthUnderTheLimit) {
  EXPECT_EQ(PreviewRenderer::FactorFor(4960, 1200), 5);
  EXPECT_EQ(PreviewRenderer::FactorFor(1200, 1200), 1);
  EXPECT_EQ(PreviewRenderer::FactorFor(1201, 1200), 2);
  const PreviewRenderer r(4960, 7016, 5, {{1, kRed}});
  EXPECT_EQ(r.width(), 992);
  EXPECT_EQ(r.height(), 1404);
}

}  // namespace
}  // namespace dotprint
