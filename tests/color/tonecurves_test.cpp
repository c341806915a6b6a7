// Ink curves, gamma curves and the cmy table, through WC4Init's preparation
// on fixture databases and, for the step spreading, directly.
#include "color/tonecurves.h"

#include <gtest/gtest.h>

#include <cstring>

#include "color/colorcorrection.h"
#include "tests/color/colorfixture.h"

namespace chromexa {
namespace {

using colortest::ColorJob;

TEST(InkCurves, NeutralSettingsGiveIdentity) {
  ColorJob job;
  job.settings.adjustMode = 1;
  // Init reports 1 here where other set-ups give 0, so a positive result is no failure.
  ASSERT_EQ(job.Init(), 1);
  for (uint32_t k = 0; k < 4; ++k) {
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(job.context->inkCurves[k][i], i);
  }
}

TEST(InkCurves, Brightness) {
  struct Case {
    int16_t brightness;
    uint32_t input;
    uint8_t output;
  };
  // At 50, input 100 gives 149; the same factor would take 200 to 298, so the output stops at 255.
  // Negative values do not use one plain factor: at -50, 100 gives 58 but 255 gives 192, ratios of
  // 0.58 and 0.75.
  const Case cases[] = {{50, 100, 149},  {50, 200, 255}, {50, 0, 0},    {-50, 0, 0},
                        {-50, 255, 192}, {-50, 100, 58}, {10, 100, 109}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.brightness << " at " << c.input);
    ColorJob job;
    job.settings.brightness = c.brightness;
    ASSERT_EQ(job.Init(), 0);
    // Brightness acts on all four inks alike, whereas a balance setting moves the curve of its own
    // ink.
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(job.context->inkCurves[k][c.input], c.output);
  }
}

TEST(InkCurves, BalancePerInk) {
  struct Case {
    int16_t balance;
    uint8_t at100;
  };
  // 60 gives s = 152, beyond the curve's range: the identity.
  const Case cases[] = {{50, 199}, {-50, 50}, {60, 100}, {0, 100}, {-60, 100}};
  // A balance of 50 scales by 255 / 128, so 100 becomes 199; -50 scales by 128 / 255, so 100
  // becomes 50. Values of 60 either way are ignored, not clamped to 50.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.balance);
    ColorJob job;
    job.settings.adjustMode = 1;
    job.settings.balanceM = c.balance;
    ASSERT_EQ(job.Init(), 1);
    EXPECT_EQ(job.context->inkCurves[kCurveMagenta][100], c.at100);
    EXPECT_EQ(job.context->inkCurves[kCurveCyan][100], 100);
    EXPECT_EQ(job.context->inkCurves[kCurveBlack][100], 100);
  }
}

// Balance applies after brightness; the black balance can be switched off.
TEST(InkCurves, BalanceAfterBrightnessAndNoBlackBalance) {
  ColorJob job;
  job.formatWord = 0x0001 | common::FORMAT_NO_BLACK_BALANCE;
  job.settings.adjustMode = 1;
  job.settings.brightness = 50;
  job.settings.balanceC = 50;
  job.settings.balanceK = 50;
  ASSERT_EQ(job.Init(), 1);
  EXPECT_EQ(job.context->inkCurves[kCurveCyan][100], 255);  // 149 -> 149 * 255 / 128
  EXPECT_EQ(job.context->inkCurves[kCurveCyan][50], 147);   // 74 -> 74 * 255 / 128
  // With the format flag set, balanceK has no effect and black keeps the 149 that brightness alone
  // gives.
  EXPECT_EQ(job.context->inkCurves[kCurveBlack][100], 149);
}

TEST(GammaCurve, ByInputGamma) {
  struct Case {
    int16_t gamma;
    uint32_t input;
    uint8_t output;
  };
  // The curved rows fit 255 * (i / 255) ^ (gamma / 14), rounded to nearest: gamma 22 at 128 has
  // the exponent 1.571 and gives 86. Gamma 14 is therefore the identity. 0 and 32 are identities
  // too, though the formula would not make them so.
  const Case cases[] = {{10, 1, 5},    {10, 128, 156}, {18, 2, 1},   {18, 128, 105},
                        {22, 5, 1},    {22, 128, 86},  {14, 77, 77}, {32, 77, 77},
                        {0, 200, 200}, {10, 255, 255}, {22, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gamma << " at " << c.input);
    ColorJob job;
    job.settings.inputGamma = c.gamma;
    ASSERT_EQ(job.Init(), 0);
    EXPECT_EQ(job.context->gammaCurve[c.input], c.output);
  }
}

TEST(CmyTable, Modes) {
  struct Case {
    const char* name;
    int16_t adjustMode;
    uint32_t cmyMode;
    bool matching;
    bool inverse;  // else the default table
  };
  // Adjustment takes precedence over the mode bits and gives the inverse. With it off, mode 2 also
  // gives the inverse, while modes 0 and 3 use the default table.
  const Case cases[] = {
      {"mode 0", 0, 0, true, false},
      {"adjustment on", 1, 0, true, true},
      {"adjustment on, mode 1", 2, 1, true, true},
      {"mode 2", 0, 2, true, true},
      {"mode 1 without matching table", 0, 1, false, false},
      {"mode 3", 0, 3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorJob job;
    job.formatWord = 0x0001 | c.cmyMode << common::FORMAT_CMY_MODE_SHIFT;
    job.settings.adjustMode = c.adjustMode;
    // A zero id leaves mode 1 without a table to measure through, and it then falls back to the
    // default table.
    if (!c.matching) job.record.lutIdDefault = 0;
    ASSERT_GE(job.Init(), 0);
    for (uint32_t i = 0; i < 256; ++i) {
      const uint8_t expected = c.inverse ? static_cast<uint8_t>(255 - i) : kDefaultCmyTable[i];
      ASSERT_EQ(job.context->cmyTable[i], expected) << i;
    }
  }
  // These fixed points keep the loop above from merely comparing the default table with itself; 54
  // at 128 is also far from the inverse's 127.
  EXPECT_EQ(kDefaultCmyTable[0], 255);
  EXPECT_EQ(kDefaultCmyTable[128], 54);
  EXPECT_EQ(kDefaultCmyTable[255], 0);
}

TEST(CmyTable, SpreadBackwardsOverFlatPlaces) {
  uint8_t t[256];
  t[0] = t[1] = t[2] = 255;
  for (int i = 3; i < 256; ++i) t[i] = static_cast<uint8_t>(250 - (i - 3) < 0 ? 0 : 250 - (i - 3));
  SpreadCmySteps(t);
  EXPECT_EQ(t[0], 255);
  // The fall of 5 from t[2] to t[3] is shared with the flat entries before it: t[1] drops by 1 and
  // t[2] by 2, leaving falls of 1, 1 and 3. The ends of the stretch, t[0] and t[3], keep their
  // values.
  EXPECT_EQ(t[1], 254);
  EXPECT_EQ(t[2], 253);
  EXPECT_EQ(t[3], 250);
  EXPECT_EQ(t[4], 249);
}

TEST(CmyTable, SpreadForwardsOverFlatPlaces) {
  // 255, 250, 250, 249, 248, ...: the step of 5 meets a flat place after it.
  uint8_t t[256];
  t[0] = 255;
  t[1] = 250;
  for (int i = 2; i < 256; ++i) t[i] = static_cast<uint8_t>(i - 2 > 250 ? 0 : 250 - (i - 2));
  SpreadCmySteps(t);
  EXPECT_EQ(t[0], 255);
  // Here the flat place follows the step, so t[1] rises by 1 and the falls of 5 and 0 become 4 and
  // 1.
  EXPECT_EQ(t[1], 251);
  EXPECT_EQ(t[2], 250);
  EXPECT_EQ(t[3], 249);
  // Flat places with no step next to them stay flat.
  EXPECT_EQ(t[254], 0);
  EXPECT_EQ(t[255], 0);
}

TEST(CmyTable, StepsOfOneAndRisesUnchanged) {
  uint8_t t[256];
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(255 - i);
  // The value goes up from 246 to 250 and then falls by 6 to 244. That large fall stays as well,
  // because no flat place lies next to it.
  t[10] = 250;  // a rise: negative difference, never spread
  uint8_t expected[256];
  std::memcpy(expected, t, sizeof t);
  SpreadCmySteps(t);
  EXPECT_EQ(std::memcmp(t, expected, sizeof t), 0);
}

// Measured mode: gray through the matching table, weighted, as ink.
TEST(CmyTable, MeasuredThroughMatchingTable) {
  {
    ColorJob job;
    job.formatWord = 0x0001 | 1u << common::FORMAT_CMY_MODE_SHIFT;
    ASSERT_EQ(job.Init(), 0);
    // With the fixture's own matching table the measured result equals the plain inverse, which is
    // the baseline for the uneven table below.
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(job.context->cmyTable[i], 255 - i);
  }
  ColorJob job;
  job.formatWord = 0x0001 | 1u << common::FORMAT_CMY_MODE_SHIFT;
  // A darkening, uneven response: flat places and large steps to spread.
  job.SetTable(colortest::kMatchingId,
               colortest::MatchingTable([](uint32_t c, uint8_t r, uint8_t g, uint8_t b) {
                 // Each output depends on its own channel alone, so gray stays gray. Below 128
                 // four neighbouring inputs share one value; above, values climb by about 1.76 per
                 // input. The parts meet at 31 and 32, and 255 stays 255.
                 const uint8_t v = c == 0 ? r : (c == 1 ? g : b);
                 return static_cast<uint8_t>(v < 128 ? v / 4 : 32 + (v - 128) * 223 / 127);
               }));
  ASSERT_EQ(job.Init(), 0);
  // Measure again through correction (white, first in its call, stays white).
  uint8_t expected[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint8_t p[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    // One call per gray, corrected in place, so that each pixel is the first in its call.
    ASSERT_EQ(CorrectBitmap(job.context, 3, p, p, 1, 0, 0), common::kOk);
    // The weights add up to 256 and 128 rounds to nearest, so a gray of value v gives exactly v.
    const int32_t y = (77 * p[0] + 151 * p[1] + 28 * p[2] + 128) >> 8;
    expected[i] = static_cast<uint8_t>(255 - (y > 255 ? 255 : y));
  }
  EXPECT_EQ(expected[255], 0);
  uint8_t raw[256];
  // SpreadCmySteps works in place, so the raw response has to be saved first for the last check.
  std::memcpy(raw, expected, sizeof raw);
  SpreadCmySteps(expected);
  EXPECT_EQ(std::memcmp(job.context->cmyTable, expected, 256), 0);
  // The response has steps to spread, so the table is not the raw response.
  EXPECT_NE(std::memcmp(raw, expected, 256), 0);
}

}  // namespace
}  // namespace chromexa
