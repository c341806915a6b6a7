// Linearisation on a synthetic device whose response is known: the wedge it
// measures through a tone curve gives the curve that undoes that response;
// and the wedges found in readings (paper shared, mixtures skipped, light
// values turned into ink amounts, missing steps refused).
#include "calibrate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cgatstable.h"

namespace paramdb {
namespace {

// The synthetic device: ink amount v (0 ... 1) prints L* = 95 - 80 g(v),
// g(v) = v + 0.6 v (1 - v), a dot gain of 15 % at half coverage.
double Gain(double v) { return v + 0.6 * v * (1 - v); }
double Lightness(double v) { return 95.0 - 80.0 * Gain(v); }
double InverseGain(double t) {  // g(v) = t, the rising root
  return (1.6 - std::sqrt(1.6 * 1.6 - 4 * 0.6 * t)) / (2 * 0.6);
}

cgats::Table Readings(const std::string& rep, const std::vector<std::string>& fields) {
  std::vector<std::string> all = {"SAMPLE_ID"};
  all.insert(all.end(), fields.begin(), fields.end());
  all.insert(all.end(), {"LAB_L", "LAB_A", "LAB_B"});
  cgats::Table t("CTI3", all);
  t.SetKeyword("COLOR_REP", rep + "_LAB");
  return t;
}

// A wedge of `steps` single-ink steps printed through `current` on the device.
InkWedge MeasuredWedge(const std::array<int64_t, 256>& current, int steps) {
  InkWedge w;
  for (int k = 0; k < steps; ++k) {
    const double u = static_cast<double>(k) / (steps - 1);
    const double v = static_cast<double>(current[static_cast<size_t>(std::lround(u * 255))]) / 4080;
    w.inputs.push_back(u);
    w.lightness.push_back(Lightness(v));
  }
  return w;
}

TEST(Calibrate, CurveInvertsAKnownResponse) {
  std::array<int64_t, 256> identity{}, gamma{};
  for (int i = 0; i < 256; ++i) {
    identity[static_cast<size_t>(i)] = 16 * i;
    gamma[static_cast<size_t>(i)] = std::lround(4080 * std::pow(i / 255.0, 1.8));
  }
  for (const auto* current : {&identity, &gamma}) {
    const InkWedge wedge = MeasuredWedge(*current, 21);
    EXPECT_GT(LargestDeviation(wedge), 5.0);
    const std::array<int64_t, 256> curve = LinearisedCurve(*current, wedge);
    EXPECT_EQ(curve[0], 0);
    EXPECT_EQ(curve[255], 4080);
    double worst = 0;
    for (int i = 0; i < 256; ++i) {
      // The ink amount at which the device prints the target lightness.
      const double expected = 4080 * InverseGain(i / 255.0);
      worst =
          std::max(worst, std::abs(static_cast<double>(curve[static_cast<size_t>(i)]) - expected));
      if (i > 0) {
        EXPECT_GE(curve[static_cast<size_t>(i)], curve[static_cast<size_t>(i - 1)]);
      }
    }
    EXPECT_LT(worst, 20.0);  // 0.5 % of the full ink
    // Printed again through the new curve, the wedge is linear in L*.
    EXPECT_LT(LargestDeviation(MeasuredWedge(curve, 21)), 0.5);
  }
}

TEST(Calibrate, WedgesFromReadings) {
  cgats::Table t = Readings("CMYK", {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"});
  int id = 0;
  auto add = [&](std::vector<double> cmyk, double l) {
    std::vector<std::string> row = {std::to_string(++id)};
    for (double v : cmyk) row.push_back(cgats::FormatNumber(v));
    for (double v : {l, 0.0, 0.0}) row.push_back(cgats::FormatNumber(v));
    t.AddRow(row);
  };
  add({0, 0, 0, 0}, 94);
  add({0, 0, 0, 0}, 96);  // two paper patches: their mean
  for (int k = 1; k <= 4; ++k) add({0, 0, 0, 25.0 * k}, 95 - 20 * k);
  add({0, 0, 0, 50}, 56);   // a repeat: averaged with the first 50 % patch
  add({50, 50, 0, 0}, 40);  // a mixture: no wedge's
  const std::vector<InkWedge> wedges = WedgesFromReadings(t);
  ASSERT_EQ(wedges.size(), 1u);
  EXPECT_EQ(wedges[0].channel, 3);
  EXPECT_EQ(wedges[0].component, 3);
  EXPECT_EQ(wedges[0].inputs, (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  EXPECT_EQ(wedges[0].lightness, (std::vector<double>{95, 75, 55.5, 35, 15}));
  EXPECT_DOUBLE_EQ(LargestDeviation(wedges[0]), 0.5);

  // Print RGB: 100 is paper, so the ink amount is the complement.
  cgats::Table rgb = Readings("iRGB", {"RGB_R", "RGB_G", "RGB_B"});
  for (int k = 0; k <= 4; ++k) {
    rgb.AddRow({std::to_string(k), "100", cgats::FormatNumber(100 - 25.0 * k), "100",
                cgats::FormatNumber(90 - 10.0 * k), "0", "0"});
  }
  const std::vector<InkWedge> magenta = WedgesFromReadings(rgb);
  ASSERT_EQ(magenta.size(), 1u);
  EXPECT_EQ(magenta[0].component, 1);
  EXPECT_EQ(magenta[0].inputs.back(), 1.0);
  EXPECT_EQ(magenta[0].lightness.back(), 50.0);
}

TEST(Calibrate, IncompleteWedgesAreRefused) {
  struct Case {
    std::vector<std::vector<double>> patches;  // C, K
    const char* what;
  };
  const Case cases[] = {
      {{{0, 50}, {0, 100}}, "no paper"},
      {{{0, 0}, {0, 30}, {0, 60}, {0, 90}}, "solid"},
      {{{0, 0}, {0, 50}, {0, 100}}, "at least 3 steps"},
      {{{0, 0}, {40, 40}}, "no single-ink"},
      {{{0, 0}, {0, 120}}, "outside 0 ... 100"},
  };
  for (const Case& c : cases) {
    cgats::Table t = Readings("CMYK", {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"});
    for (const auto& p : c.patches) {
      t.AddRow({"1", cgats::FormatNumber(p[0]), "0", "0", cgats::FormatNumber(p[1]),
                cgats::FormatNumber(90 - p[1] / 2), "0", "0"});
    }
    try {
      (void)WedgesFromReadings(t);
      ADD_FAILURE() << c.what;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace paramdb
