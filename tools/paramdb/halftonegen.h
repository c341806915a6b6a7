// Generators of halftone table contents: threshold matrices (Bayer and
// void-and-cluster blue noise), noise tiles, tone curves and error weights.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace paramdb {

// Rank matrices: every rank 0 ... width*height-1 once, row after row.
// Bayer needs a square power-of-two size.
std::vector<uint32_t> BayerRanks(uint32_t size);
// Void-and-cluster on a torus with a Gaussian filter of `sigma` pixels; the
// seed picks the initial random pattern, so equal seeds give equal matrices.
std::vector<uint32_t> BlueNoiseRanks(uint32_t width, uint32_t height, uint32_t seed,
                                     double sigma = 1.5);
// White noise of the same kind: a seeded random permutation of the ranks.
std::vector<uint32_t> WhiteNoiseRanks(uint32_t width, uint32_t height, uint32_t seed);

// Thresholds in sixteenths of a level (0 ... 4080) from ranks: rank r of n
// becomes the middle of its share of the range, so that a flat input whose
// ink amount is a covers the fraction a/4080 of the cells.
std::vector<int64_t> ThresholdsFromRanks(const std::vector<uint32_t>& ranks);
// Noise values -amplitude ... +amplitude from ranks, evenly spread, mean 0.
std::vector<int64_t> NoiseFromRanks(const std::vector<uint32_t>& ranks, int32_t amplitude);

// Energy of the lowest frequencies (radius below `cutoff` of the Nyquist
// frequency, DC excluded) in the binary pattern of cells with rank < n/2,
// over the total energy outside DC. Blue noise gives a small value.
double LowFrequencyEnergy(const std::vector<uint32_t>& ranks, uint32_t width, uint32_t height,
                          double cutoff = 0.35);

// Tone curves: 256 ink amounts in sixteenths (0 ... 4080).
std::array<int64_t, 256> GammaCurve(double gamma, double maximum = 1.0);
// Monotone piecewise cubic (Fritsch-Carlson) through (input, ink amount)
// points; inputs strictly rising from 0 to 255. Throws std::invalid_argument.
std::array<int64_t, 256> CurveFromPoints(const std::vector<std::pair<double, double>>& points);

// Error weight sets (next pixel, below, below-back, below-two-back), each
// summing to `sum` (a power of two from 16 up), and the level map that
// assigns a set to each ink level: Floyd-Steinberg's 7/5/3/1 in the middle
// tones, flatter sets in the highlights and shadows where 7/5/3/1 forms worms.
struct WeightSets {
  std::vector<std::array<uint32_t, 4>> sets;
  std::array<uint32_t, 256> levelMap{};
};
WeightSets FloydSteinbergLike(uint32_t sum);
// Ostromoukhov's tone-dependent weights (next pixel, below, below-back; none
// two back), scaled to `sum`: for `levels` output levels each ink level takes
// the weights of its tone within the step between the two levels around it.
// Ink levels up to `endLevels` and from 255 - `endLevels` keep Floyd-Steinberg's
// 7/5/3/1 (with many output levels the tints there spread their dots more
// evenly with them). Throws std::invalid_argument.
WeightSets VariableCoefficients(uint32_t levels, uint32_t sum, int endLevels = -1);

}  // namespace paramdb
