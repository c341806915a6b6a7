// Generators of halftone table contents: rank matrices are permutations,
// blue noise is reproducible and low in low frequencies, curves and weights
// keep their invariants.
#include "halftonegen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "containertree.h"
#include "halftonebuild.h"
#include "jsonnode.h"

namespace {

bool IsPermutation(std::vector<uint32_t> ranks) {
  std::sort(ranks.begin(), ranks.end());
  for (size_t i = 0; i < ranks.size(); ++i) {
    if (ranks[i] != i) return false;
  }
  return true;
}

TEST(HalftoneGen, BayerMatricesAreTheClassicOnes) {
  EXPECT_EQ(paramdb::BayerRanks(2), (std::vector<uint32_t>{0, 2, 3, 1}));
  EXPECT_EQ(paramdb::BayerRanks(4),
            (std::vector<uint32_t>{0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5}));
  EXPECT_TRUE(IsPermutation(paramdb::BayerRanks(8)));
  EXPECT_THROW(paramdb::BayerRanks(6), std::invalid_argument);
}

TEST(HalftoneGen, BlueNoiseIsAReproduciblePermutation) {
  const auto a = paramdb::BlueNoiseRanks(16, 8, 4);
  EXPECT_TRUE(IsPermutation(a));
  EXPECT_EQ(a, paramdb::BlueNoiseRanks(16, 8, 4));
  EXPECT_NE(a, paramdb::BlueNoiseRanks(16, 8, 5));
}

// Every tint of a blue-noise matrix spreads its dots: no two of the first
// eighth of the cells are neighbours (on the torus) in a 16 x 16 matrix.
TEST(HalftoneGen, BlueNoiseSpreadsTheFirstDots) {
  const uint32_t n = 16;
  const auto ranks = paramdb::BlueNoiseRanks(n, n, 2);
  for (uint32_t y = 0; y < n; ++y) {
    for (uint32_t x = 0; x < n; ++x) {
      if (ranks[y * n + x] >= n * n / 8) continue;
      const uint32_t right = ranks[y * n + (x + 1) % n];
      const uint32_t below = ranks[((y + 1) % n) * n + x];
      EXPECT_FALSE(right < n * n / 8 || below < n * n / 8) << "cluster at " << x << "," << y;
    }
  }
}

TEST(HalftoneGen, BlueNoiseHasLessLowFrequencyEnergyThanWhiteNoise) {
  for (const uint32_t size : {8u, 32u}) {
    SCOPED_TRACE(size);
    const double blue =
        paramdb::LowFrequencyEnergy(paramdb::BlueNoiseRanks(size, size, 1), size, size);
    double white = 0;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      white +=
          paramdb::LowFrequencyEnergy(paramdb::WhiteNoiseRanks(size, size, seed), size, size) / 4;
    }
    EXPECT_LT(blue, 0.5 * white);
  }
}

TEST(HalftoneGen, ThresholdsCoverTheirShareOfTheRange) {
  const auto t = paramdb::ThresholdsFromRanks(paramdb::BayerRanks(8));
  ASSERT_EQ(t.size(), 64u);
  // An ink amount a sets the cells whose threshold is below it: a/4080 of 64.
  for (int a = 0; a <= 4080; a += 255) {
    const auto set = std::count_if(t.begin(), t.end(), [&](int64_t v) { return v < a; });
    EXPECT_NEAR(static_cast<double>(set) / 64, a / 4080.0, 1.0 / 128 + 1e-9) << a;
  }
}

TEST(HalftoneGen, NoiseIsCentredAndBounded) {
  const auto noise = paramdb::NoiseFromRanks(paramdb::BlueNoiseRanks(16, 16, 3), 10);
  EXPECT_EQ(std::accumulate(noise.begin(), noise.end(), int64_t{0}), 0);
  EXPECT_EQ(*std::max_element(noise.begin(), noise.end()), 10);
  EXPECT_EQ(*std::min_element(noise.begin(), noise.end()), -10);
}

TEST(HalftoneGen, CurvesRiseFromZeroToFullInk) {
  const auto gamma = paramdb::GammaCurve(1.0);
  EXPECT_EQ(gamma[0], 0);
  EXPECT_EQ(gamma[255], 4080);
  EXPECT_EQ(gamma[128], 2048);
  const auto points =
      paramdb::CurveFromPoints({{0, 0}, {64, 880}, {128, 1900}, {192, 3000}, {255, 4080}});
  EXPECT_EQ(points[64], 880);
  EXPECT_EQ(points[192], 3000);
  EXPECT_TRUE(std::is_sorted(points.begin(), points.end()));
  // A flat stretch stays flat: monotone interpolation does not overshoot.
  const auto flat = paramdb::CurveFromPoints({{0, 0}, {100, 1000}, {150, 1000}, {255, 4080}});
  for (int i = 100; i <= 150; ++i) EXPECT_EQ(flat[i], 1000) << i;
  EXPECT_THROW(paramdb::CurveFromPoints({{0, 0}, {100, 2000}, {90, 3000}, {255, 4080}}),
               std::invalid_argument);
  EXPECT_THROW(paramdb::CurveFromPoints({{0, 0}, {200, 4080}}), std::invalid_argument);
}

TEST(HalftoneGen, WeightSetsShareOneSumAndCoverEveryLevel) {
  for (const uint32_t sum : {2u, 16u, 64u, 256u}) {
    SCOPED_TRACE(sum);
    const auto w = paramdb::FloydSteinbergLike(sum);
    for (const auto& set : w.sets) EXPECT_EQ(set[0] + set[1] + set[2] + set[3], sum);
    for (const uint32_t m : w.levelMap) EXPECT_LT(m, w.sets.size());
  }
  EXPECT_EQ(paramdb::FloydSteinbergLike(16).sets[0], (std::array<uint32_t, 4>{7, 5, 3, 1}));
  EXPECT_THROW(paramdb::FloydSteinbergLike(12), std::invalid_argument);
}

}  // namespace

namespace paramdb {
namespace {

// The thresholds of a generated 8 x 8 dither matrix entry.
std::vector<int64_t> MatrixOf(const nlohmann::json& matrix) {
  const nlohmann::json node = {{"ditherMatrix", matrix}};
  std::vector<uint8_t> bytes = BuildHalftoneEntry(JsonNode(node, "t"), {});
  return DecodeContainer(bytes.data(), bytes.size()).items[7].elements;
}

TEST(HalftoneGen, VariableCoefficientsFollowTheToneWithinEachStep) {
  struct Case {
    uint32_t levels, sum;
    int level;
    std::array<uint32_t, 4> set;  // next, below, below-back, below-two-back
  };
  // clang-format off
  const Case kCases[] = {
      {2, 64, 0, {46, 18, 0, 0}},     // tone 0: 13, 5, 0 of 18
      {2, 64, 255, {46, 18, 0, 0}},   // mirrored
      {2, 64, 64, {32, 0, 32, 0}},    // tone 64: 1, 0, 1 of 2
      {2, 64, 127, {42, 11, 11, 0}},  // tone 127: 4, 1, 1 of 6, rounding to the next pixel
      {2, 16, 100, {8, 3, 5, 0}},     // tone 100: 5, 2, 3 of 10
      {3, 64, 128, {46, 18, 0, 0}},   // three levels: 128 is a printed level, tone 0 again
      {3, 64, 32, {32, 0, 32, 0}},    // a quarter of the way to 128 is tone 64
      {3, 64, 160, {31, 1, 32, 0}},   // 160 is tone 65 of the step from 128: 101, 2, 105 of 208
  };
  // clang-format on
  for (const Case& c : kCases) {
    const WeightSets w = VariableCoefficients(c.levels, c.sum);
    EXPECT_EQ(w.sets[w.levelMap[static_cast<size_t>(c.level)]], c.set)
        << c.levels << " levels, sum " << c.sum << ", level " << c.level;
    for (const auto& set : w.sets) EXPECT_EQ(set[0] + set[1] + set[2] + set[3], c.sum);
  }
  // Floyd-Steinberg's weights at both ends when asked for.
  const WeightSets ends = VariableCoefficients(16, 64, 17);
  for (int level : {0, 17, 238, 255})
    EXPECT_EQ(ends.sets[ends.levelMap[static_cast<size_t>(level)]],
              (std::array<uint32_t, 4>{28, 20, 12, 4}))
        << level;
  EXPECT_NE(ends.sets[ends.levelMap[18]], (std::array<uint32_t, 4>{28, 20, 12, 4}));
  EXPECT_THROW(VariableCoefficients(2, 12), std::invalid_argument);
  EXPECT_THROW(VariableCoefficients(1, 16), std::invalid_argument);
}

TEST(HalftoneGen, OneMatrixTurnedForEachInk) {
  const nlohmann::json base = {{"generate", "blueNoise"}, {"seed", 3}};
  const std::vector<int64_t> m = MatrixOf(base);
  nlohmann::json shifted = base, turned = base, reversed = base;
  shifted["shift"] = {3, 1};
  turned["transpose"] = true;
  reversed["reverse"] = true;
  const std::vector<int64_t> s = MatrixOf(shifted), t = MatrixOf(turned), r = MatrixOf(reversed);
  for (size_t y = 0; y < 8; ++y) {
    for (size_t x = 0; x < 8; ++x) {
      EXPECT_EQ(s[y * 8 + x], m[(y + 1) % 8 * 8 + (x + 3) % 8]) << x << "," << y;
      EXPECT_EQ(t[x * 8 + y], m[y * 8 + x]) << x << "," << y;
    }
  }
  // Reversed ranks: the threshold of rank 63 - k where the matrix has rank k.
  const std::vector<int64_t> sorted = [&] {
    std::vector<int64_t> v = m;
    std::sort(v.begin(), v.end());
    return v;
  }();
  for (size_t i = 0; i < 64; ++i) {
    const auto rank =
        static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), m[i]) - sorted.begin());
    EXPECT_EQ(r[i], sorted[63 - rank]) << i;
  }
  nlohmann::json bad = base;
  bad["shift"] = {1};
  EXPECT_THROW(MatrixOf(bad), DescriptionError);
}

}  // namespace
}  // namespace paramdb

namespace paramdb {
namespace {

// The joint grid that keeps the two inks apart: under half a dot together
// nothing, up to one and a half dots one dot (the member further on), then both;
// on points every 16 levels, or as finely as asked.
nlohmann::json PairTable(const nlohmann::json& grid, const nlohmann::json& weights) {
  return {{"pairDiffusion",
           {{"members", {0, 1}},
            {"noise", {{"width", 1}, {"height", 1}, {"values", {0}}}},
            {"weights", weights},
            {"outputs", {{"levels", 2}}},
            {"grid", grid},
            {"thresholds", 0}}}};
}

TEST(HalftoneGen, PairGridKeepsTheDotsApart) {
  const nlohmann::json fs = {{"generate", "floydSteinberg"}, {"sum", 16}};
  struct Case {
    int64_t step;  // 0: the default
    int64_t v0, v1;
    std::pair<int64_t, int64_t> dots;
  };
  // clang-format off
  const Case kCases[] = {
      {0, 48, 64, {0, 0}},   {0, 64, 80, {0, 1}},    {0, 256, 0, {1, 0}},
      {0, 192, 176, {1, 0}}, {0, 192, 192, {1, 1}},
      {4, 48, 64, {0, 0}},   {4, 60, 64, {0, 0}},    {4, 64, 64, {1, 0}},
      {4, 60, 68, {0, 1}},   {4, 192, 188, {1, 0}},  {4, 192, 192, {1, 1}},
      {5, 57, 72, {0, 1}},   {5, 382, 384, {1, 1}},  // points -128, -123 ... 382, then 384
  };
  // clang-format on
  for (const Case& c : kCases) {
    nlohmann::json grid = {{"levels", 2}, {"dotsApart", true}};
    if (c.step != 0) grid["step"] = c.step;
    std::vector<uint8_t> bytes = BuildHalftoneEntry(JsonNode(PairTable(grid, fs), "t"), {});
    const Container table = DecodeContainer(bytes.data(), bytes.size());
    const Container& g = *table.items.back().container;
    const std::vector<int64_t>& counts = g.items[3].elements;
    const std::vector<int64_t>& points = g.items[4].elements;
    const std::vector<int64_t>& cells = g.items[5].elements;
    const int64_t step = c.step == 0 ? 16 : c.step;
    const auto n = static_cast<size_t>(512 / step + (512 % step != 0 ? 2 : 1));
    ASSERT_EQ(counts, (std::vector<int64_t>{static_cast<int64_t>(n), static_cast<int64_t>(n)}));
    EXPECT_EQ(points[n - 1], 384);
    const auto at = [&](int64_t v) {
      const auto it = std::find(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n), v);
      EXPECT_NE(it, points.begin() + static_cast<std::ptrdiff_t>(n)) << v << " is no point";
      return static_cast<size_t>(it - points.begin());
    };
    const size_t cell = (at(c.v1) * n + at(c.v0)) * 2;
    EXPECT_EQ(std::make_pair(cells[cell], cells[cell + 1]), c.dots)
        << "step " << step << ", values " << c.v0 << ", " << c.v1;
  }
  // Too fine for an axis of at most 255 points, or a step for another grid.
  for (const nlohmann::json& grid :
       {nlohmann::json{{"levels", 2}, {"dotsApart", true}, {"step", 2}},
        nlohmann::json{{"levels", 2}, {"step", 4}}})
    EXPECT_THROW(BuildHalftoneEntry(JsonNode(PairTable(grid, fs), "t"), {}), DescriptionError)
        << grid.dump();
}

// Tone-dependent weights with sets of their own at both ends of the tone scale.
TEST(HalftoneGen, VariableCoefficientsTakeEndSets) {
  const nlohmann::json grid = {{"levels", 2}};
  nlohmann::json weights = {{"generate", "variableCoefficients"},
                            {"levels", 2},
                            {"sum", 64},
                            {"endLevels", 20},
                            {"endSets", {{32, 16, 12, 4}, {32, 12, 16, 4}}}};
  std::vector<uint8_t> bytes = BuildHalftoneEntry(JsonNode(PairTable(grid, weights), "t"), {});
  const Container table = DecodeContainer(bytes.data(), bytes.size());
  const Container& w = *table.items[3].container;
  const std::vector<int64_t>& sets = w.items[4].elements;
  const std::vector<int64_t>& map = w.items[5].elements;
  const auto setAt = [&](size_t level) {
    const auto k = static_cast<size_t>(map[level]) * 4;
    return std::vector<int64_t>(sets.begin() + static_cast<std::ptrdiff_t>(k),
                                sets.begin() + static_cast<std::ptrdiff_t>(k + 4));
  };
  const WeightSets plain = VariableCoefficients(2, 64);
  for (const size_t level : {0, 20}) EXPECT_EQ(setAt(level), (std::vector<int64_t>{32, 16, 12, 4}));
  for (const size_t level : {235, 255})
    EXPECT_EQ(setAt(level), (std::vector<int64_t>{32, 12, 16, 4}));
  for (const size_t level : {21, 128, 234}) {
    const auto& expected = plain.sets[plain.levelMap[level]];
    EXPECT_EQ(setAt(level), std::vector<int64_t>(expected.begin(), expected.end())) << level;
  }
  // Two sets of the weights' sum, and only beside endLevels.
  weights["endSets"] = {{32, 16, 12, 5}, {32, 12, 16, 4}};
  EXPECT_THROW(BuildHalftoneEntry(JsonNode(PairTable(grid, weights), "t"), {}), DescriptionError);
  weights["endSets"] = {{32, 16, 12, 4}};
  EXPECT_THROW(BuildHalftoneEntry(JsonNode(PairTable(grid, weights), "t"), {}), DescriptionError);
  weights["endSets"] = {{32, 16, 12, 4}, {32, 12, 16, 4}};
  weights.erase("endLevels");
  EXPECT_THROW(BuildHalftoneEntry(JsonNode(PairTable(grid, weights), "t"), {}), DescriptionError);
}

}  // namespace
}  // namespace paramdb
