// The quality figures on planes whose answers are known by hand, the two
// reference halftones, and a plane halftoned through the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>

#include "dotrune.h"
#include "joboptions.h"
#include "libraryhalftone.h"
#include "printedgray.h"
#include "qualityrun.h"
#include "referencehalftone.h"
#include "visualerror.h"

namespace htquality {
namespace {

Plane Checkerboard(int size) {
  Plane p(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) p.at(x, y) = (x + y) % 2 == 0 ? 1.0 : 0.0;
  return p;
}

// Coarse viewing, so that the checkerboard's frequency is still seen.
Viewing Coarse() {
  Viewing v;
  v.dpi = 20;
  return v;
}

TEST(VisualErrorTest, ExactDotsHaveNoError) {
  for (double level : {0.0, 0.5, 1.0}) {
    const Plane p(16, 16, level);
    const Figures f = Measure(p, p, Viewing(), PrincipalFrequency(0.3));
    EXPECT_DOUBLE_EQ(f.perceptualError, 0) << level;
    EXPECT_DOUBLE_EQ(f.grain, 0) << level;
    EXPECT_DOUBLE_EQ(f.toneBias, 0) << level;
    EXPECT_DOUBLE_EQ(f.lowShare, 0) << level;
  }
}

TEST(VisualErrorTest, CheckerboardIsSeenAtItsDiagonalFrequency) {
  // The error is +-0.5 at (1/2, 1/2) cycles per pixel: sqrt(1/2) radially.
  const Viewing v = Coarse();
  const Figures f = Measure(Checkerboard(16), Plane(16, 16, 0.5), v, PrincipalFrequency(0.5));
  const double seen = 50 * v.Sensitivity(std::sqrt(0.5) * v.PixelsPerDegree());
  EXPECT_NEAR(f.perceptualError, seen, 1e-9);
  EXPECT_NEAR(f.grain, seen, 1e-9);
  EXPECT_NEAR(f.toneBias, 0, 1e-12);
  EXPECT_NEAR(f.lowShare, 0, 1e-12);
  // At 600 dpi and 300 mm the eye no longer sees it (percent of full ink).
  EXPECT_LT(Measure(Checkerboard(16), Plane(16, 16, 0.5), Viewing(), 0).perceptualError, 1e-4);
}

TEST(VisualErrorTest, UniformErrorIsToneBiasSeenInFull) {
  const Figures f = Measure(Plane(8, 8, 1.0), Plane(8, 8, 0.75), Viewing(), 0);
  EXPECT_NEAR(f.toneBias, 25, 1e-12);
  EXPECT_NEAR(f.perceptualError, 25, 1e-9);
  EXPECT_NEAR(f.grain, 0, 1e-9);
  EXPECT_DOUBLE_EQ(f.lowShare, -1);  // no principal frequency given
}

TEST(VisualErrorTest, LowShareCountsEnergyBelowHalfThePrincipalFrequency) {
  // One cosine at 1/32 cycles per pixel plus the checkerboard's error.
  Plane slow(32, 32), both(32, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const double c = 0.1 * std::cos(2 * std::numbers::pi * x / 32);
      slow.at(x, y) = 0.5 + c;
      both.at(x, y) = ((x + y) % 2 == 0 ? 1.0 : 0.0) + c;
    }
  }
  const Plane target(32, 32, 0.5);
  EXPECT_NEAR(Measure(slow, target, Viewing(), 0.5).lowShare, 1.0, 1e-12);
  // Energies 0.1^2 / 2 and 0.5^2: the cosine's share.
  EXPECT_NEAR(Measure(both, target, Viewing(), 0.5).lowShare, 0.005 / (0.005 + 0.25), 1e-9);
  // Above the limit nothing counts as low.
  EXPECT_NEAR(Measure(slow, target, Viewing(), 0.04).lowShare, 0.0, 1e-12);
}

TEST(VisualErrorTest, PrincipalFrequencyOfTheMinorityDots) {
  struct Case {
    double meanLevel, expected;
  };
  for (const Case& c : {Case{0.01, 0.1}, Case{0.99, 0.1}, Case{0.5, std::sqrt(0.5)},
                        Case{1.25, 0.5}, Case{2.0, 0.0}, Case{0.0, 0.0}}) {
    EXPECT_NEAR(PrincipalFrequency(c.meanLevel), c.expected, 1e-9) << c.meanLevel;
  }
}

TEST(ReferenceHalftoneTest, FloydSteinbergOfHalfGrayIsACheckerboard) {
  // By hand: (0,0) prints, (1,0) takes 0.5 - 7/32 and does not; the second
  // row runs right to left, (1,1) reaches 0.5566 and prints, (0,1) 0.2025.
  const Plane out = FloydSteinberg(Plane(2, 2, 0.5), 2);
  EXPECT_EQ(out.values, (std::vector<double>{1, 0, 0, 1}));
  // Planes the levels hold exactly come back unchanged.
  for (int levels : {2, 3, 5}) {
    const double v = 1.0 / (levels - 1);
    EXPECT_EQ(FloydSteinberg(Plane(5, 4, v), levels).values, Plane(5, 4, v).values) << levels;
  }
  // The error is carried, so the mean follows the plane.
  EXPECT_NEAR(FloydSteinberg(Plane(64, 64, 0.3), 2).Mean(), 0.3, 0.005);
}

TEST(ReferenceHalftoneTest, FixedArithmeticKeepsLevelsAndSwapsDots) {
  // A third of full ink is level 1 of 4 (85 of 255) exactly: the uniform
  // table prints it everywhere; the dot-swap rule prints a value lying on
  // level 1 with the dot of level 2 and carries the difference on.
  const Plane third(16, 8, 1.0 / 3);
  EXPECT_EQ(FloydSteinbergFixed(third, 4, false).values, third.values);
  const Plane swapped = FloydSteinbergFixed(third, 4, true);
  EXPECT_DOUBLE_EQ(swapped.at(0, 0), 2.0 / 3);
  EXPECT_NE(swapped.values, third.values);
  // Two levels: the error is carried, so the mean follows the plane.
  EXPECT_NEAR(FloydSteinbergFixed(Plane(64, 64, 0.3), 2, false).Mean(), 0.3, 0.01);
  EXPECT_EQ(FloydSteinbergFixed(Plane(8, 8, 1.0), 2, false).values, Plane(8, 8, 1.0).values);
}

TEST(ReferenceHalftoneTest, BayerSetsOneMoreDotPerSixtyFourth) {
  for (int k : {0, 1, 17, 32, 63, 64}) {
    const Plane out = Bayer8(Plane(8, 8, k / 64.0), 2);
    EXPECT_NEAR(out.Mean() * 64, k, 1e-9) << k;
  }
  // The recursive order: the first four thresholds of the 2 x 2 pattern.
  const Plane quarter = Bayer8(Plane(8, 8, 4 / 64.0), 2);
  EXPECT_EQ(quarter.at(0, 0), 1.0);
  EXPECT_EQ(quarter.at(4, 4), 1.0);
  EXPECT_EQ(quarter.at(4, 0), 1.0);
  EXPECT_EQ(quarter.at(0, 4), 1.0);
  EXPECT_EQ(quarter.at(1, 0), 0.0);
}

// A set of the sample (by default the table diffusion set, print mode 2) for
// lines of `width` pixels; the settings point at the strings held here.
struct SampleJob {
  explicit SampleJob(int width, int printMode = 2) {
    const std::string path = PARAMDB_SAMPLE_DB;
    name = path.substr(path.find_last_of('/') + 1);
    dir = path.substr(0, path.find_last_of('/'));
    if (!dotprint::ReadCatalog(path, &catalog, &error)) return;
    dotprint::Options options;
    options.printMode = printMode;
    dotprint::ChooseJob(options, catalog, width, name, dir, &choice, &error);
  }
  std::string name, dir, error;
  dotprint::Catalog catalog;
  dotprint::JobChoice choice;
};

TEST(LibraryHalftoneTest, SampleSetPrintsPaperAndFullInk) {
  // The uniform-table diffusion set of the sample (print mode 2).
  const SampleJob job(24);
  ASSERT_TRUE(job.error.empty()) << job.error;
  const dotprint::JobChoice& choice = job.choice;
  std::string error;
  for (uint8_t level : {uint8_t{0}, uint8_t{255}}) {
    std::vector<ComponentDots> dots;
    const std::vector<std::vector<uint8_t>> inputs(9, std::vector<uint8_t>(24 * 6, level));
    ASSERT_TRUE(HalftoneWithLibrary(choice.settings, *choice.set, inputs, 24, 6, &dots, &error))
        << error;
    ASSERT_EQ(dots.size(), 4u);
    for (const ComponentDots& d : dots) EXPECT_DOUBLE_EQ(d.dots.Mean(), level / 255.0);
  }
  // The tone curve the methods read: no ink at level 0, all at 255.
  std::ifstream in(PARAMDB_SAMPLE_DB, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  paramdb::CoverageCurve curve;
  ASSERT_TRUE(paramdb::ReadCoverageCurve(
      bytes, static_cast<uint32_t>(choice.set->halftoneTableId) & 0xFFFF, 0, &curve, &error))
      << error;
  EXPECT_EQ(curve[0], 0.0);
  EXPECT_EQ(curve[255], 1.0);
  EXPECT_FALSE(paramdb::ReadCoverageCurve(bytes, 999, 0, &curve, &error));
  EXPECT_NE(error.find("999"), std::string::npos);
}

// The table method reads nothing from the database but levels, bit depth
// and tone curve: its fixed arithmetic in its own scan gives its dots exactly,
// for every component's scan phase, with and without the dot swap.
TEST(ReferenceHalftoneTest, FixedArithmeticInTheMethodsScanIsTheTableMethod) {
  std::ifstream in(PARAMDB_SAMPLE_DB, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  constexpr int kWidth = 45, kHeight = 9;
  std::vector<std::vector<uint8_t>> inputs(9);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      inputs[8].push_back(static_cast<uint8_t>((x * 255 / (kWidth - 1) + 37 * y) % 256));
  for (const int mode : {2, 3}) {
    const SampleJob job(kWidth, mode);
    ASSERT_TRUE(job.error.empty()) << job.error;
    std::vector<ComponentDots> dots;
    std::string error;
    ASSERT_TRUE(HalftoneWithLibrary(job.choice.settings, *job.choice.set, inputs, kWidth, kHeight,
                                    &dots, &error))
        << error;
    ASSERT_EQ(dots.size(), 4u);
    for (const ComponentDots& d : dots) {
      paramdb::CoverageCurve curve;
      ASSERT_TRUE(paramdb::ReadCoverageCurve(
          bytes, static_cast<uint32_t>(job.choice.set->halftoneTableId) & 0xFFFF,
          static_cast<uint32_t>(d.component), &curve, &error))
          << error;
      Plane target(kWidth, kHeight);
      for (size_t i = 0; i < inputs[8].size(); ++i) target.values[i] = curve[inputs[8][i]];
      // Compared as codes: the two write level k of L as k / (L - 1) each
      // in their own floating-point steps.
      const auto codes = [&](const Plane& p) {
        std::vector<long> out;
        for (const double v : p.values) out.push_back(std::lround(v * (d.levels - 1)));
        return out;
      };
      EXPECT_EQ(codes(FloydSteinbergFixedScan(target, d.levels, mode == 3, d.component)),
                codes(d.dots))
          << "print mode " << mode << ", component " << d.component;
    }
  }
}

// A set that diffuses some inks in joint pairs and the others line by line
// (the sample's print mode 13): every component is halftoned as it would be
// alone, the line inks keeping the error they carry from line to line.
TEST(LibraryHalftoneTest, LineInksOfAJointSetKeepTheirErrors) {
  constexpr int kWidth = 64, kHeight = 24;
  const SampleJob job(kWidth, 13);
  ASSERT_TRUE(job.error.empty()) << job.error;
  const dotprint::JobChoice& choice = job.choice;
  std::vector<int> lineInks;
  bool joint = false;
  for (int c = 0; c < 8; ++c) {
    const dotprint::CatalogComponent& info = choice.set->components[static_cast<size_t>(c)];
    if (info.outputBits == 0) continue;
    if (info.methodCode == 306) {
      joint = true;
    } else {
      lineInks.push_back(c);
    }
  }
  ASSERT_TRUE(joint && !lineInks.empty()) << "the set no longer mixes joint and line methods";
  // A quarter of full ink: diffusion that lost its carried error every line
  // would print no dot at all.
  const std::vector<std::vector<uint8_t>> inputs(9, std::vector<uint8_t>(kWidth * kHeight, 100));
  std::vector<ComponentDots> dots;
  std::string error;
  ASSERT_TRUE(
      HalftoneWithLibrary(choice.settings, *choice.set, inputs, kWidth, kHeight, &dots, &error))
      << error;
  for (const int c : lineInks) {
    SCOPED_TRACE("component " + std::to_string(c));
    // The component alone on a handle of its own, one run per line.
    HalftoneHandle* handle = nullptr;
    ASSERT_EQ(HT2Open(&handle), 0);
    ASSERT_GT(HT2InitComponent(&choice.settings, handle), 0);
    std::vector<uint8_t> row(kWidth / 8);
    int differing = 0, printed = 0;
    for (int y = 0; y < kHeight; ++y) {
      ASSERT_EQ(HT2Binary(inputs[8].data() + y * kWidth, row.data(), LAYOUT_PLANAR,
                          static_cast<int16_t>(c), kWidth, 0, 0, 0, 0, 0, static_cast<uint32_t>(y),
                          handle),
                0);
      const auto it = std::find_if(dots.begin(), dots.end(),
                                   [c](const ComponentDots& d) { return d.component == c; });
      ASSERT_NE(it, dots.end());
      for (int x = 0; x < kWidth; ++x) {
        const bool dot = (row[static_cast<size_t>(x / 8)] >> (7 - x % 8) & 1) != 0;
        printed += dot ? 1 : 0;
        differing += dot != (it->dots.at(x, y) > 0.5) ? 1 : 0;
      }
    }
    HT2Close(handle);
    EXPECT_GT(printed, 0);
    EXPECT_EQ(differing, 0);
  }
}

// A pair that keeps its dots apart is judged also as one ink of three levels:
// at a quarter of full ink each its two inks never share a pixel, so the
// pair's plane (the mean of the two) holds only paper and half ink, and its
// references quantise to three levels; and each member with its partner at
// no ink.
TEST(QualityRunTest, PairKeptApartIsJudgedAsOneInkOfThreeLevels) {
  constexpr int kSide = 32;
  std::ifstream in(PARAMDB_SAMPLE_DB, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  const SampleJob joint(kSide, 13), plain(kSide, 2);
  ASSERT_TRUE(joint.error.empty() && plain.error.empty()) << joint.error << plain.error;
  EXPECT_TRUE(PairsKeptApart(bytes, *plain.choice.set).empty());
  const auto pairs = PairsKeptApart(bytes, *joint.choice.set);
  ASSERT_EQ(pairs, (std::vector<std::array<int, 2>>{{0, 4}, {1, 5}}));
  EXPECT_EQ(JointPairs(bytes, *joint.choice.set), pairs);
  EXPECT_TRUE(JointPairs(bytes, *plain.choice.set).empty());
  std::vector<Result> results;
  std::string error;
  ASSERT_TRUE(RunQuality(bytes, {{"joint", joint.choice.settings, joint.choice.set}},
                         {PatchPlane(25, kSide)}, Viewing(), -1, &results, &error))
      << error;
  const auto find = [&](int component, int partner) {
    return std::find_if(results.begin(), results.end(), [&](const Result& r) {
      return r.component == component && r.partner == partner;
    });
  };
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(std::to_string(first) + "+" + std::to_string(second));
    const auto pair = find(first, second);
    ASSERT_NE(pair, results.end());
    EXPECT_EQ(pair->levels, 3);
    EXPECT_NE(pair->method.find("both inks"), std::string::npos) << pair->method;
    const auto a = find(first, -1), b = find(second, -1);
    ASSERT_TRUE(a != results.end() && b != results.end());
    for (size_t i = 0; i < pair->dots.values.size(); ++i) {
      EXPECT_EQ(pair->dots.values[i], (a->dots.values[i] + b->dots.values[i]) / 2) << i;
      EXPECT_TRUE(pair->dots.values[i] == 0 || pair->dots.values[i] == 0.5) << i;
    }
    // Its references follow it, on three levels.
    const auto reference = pair + 1;
    ASSERT_NE(reference, results.end());
    EXPECT_EQ(reference->component, -1);
    EXPECT_EQ(reference->method, "Floyd-Steinberg");
    EXPECT_EQ(reference->levels, 3);
    // Each member also with its partner at no ink: one ink's diffusion of
    // two levels that keeps its tone.
    for (const int member : {first, second}) {
      const auto alone = std::find_if(results.begin(), results.end(), [&](const Result& r) {
        return r.component == member && r.method.find("partner without ink") != std::string::npos;
      });
      ASSERT_NE(alone, results.end()) << member;
      EXPECT_EQ(alone->levels, 2);
      EXPECT_LT(std::abs(alone->figures.toneBias), 1) << member;
      EXPECT_GT(alone->dots.Mean(), 0.2) << member;
    }
  }
}

// Gray patches through the whole pipeline with the sample's table diffusion
// set: paper stays paper white, darker grays print darker.
TEST(PrintedGrayTest, SampleDiffusionSetPrintsTheRamp) {
  const SampleJob job(18 * 32);
  ASSERT_TRUE(job.error.empty()) << job.error;
  const dotprint::JobChoice& choice = job.choice;
  std::string error;
  std::vector<PrintedGray> ramp;
  ASSERT_TRUE(PrintGrayPatches(choice.settings, *choice.set, 32, &ramp, &error)) << error;
  ASSERT_EQ(ramp.size(), 18u);
  EXPECT_EQ(ramp.back().gray, 255);
  EXPECT_NEAR(ramp.back().l, 100, 0.01);
  EXPECT_NEAR(ramp.back().a, 0, 0.05);
  for (size_t i = 1; i < ramp.size(); ++i) EXPECT_GT(ramp[i].l, ramp[i - 1].l) << ramp[i].gray;
}

}  // namespace
}  // namespace htquality
