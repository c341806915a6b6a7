// Generators of halftone table contents.
#include "halftonegen.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>

namespace paramdb {
namespace {

// Gaussian filter energy of a binary pattern on a torus, kept up to date as
// cells are set and cleared.
class EnergyField {
 public:
  // The kernel holds the Gaussian weight for each offset from a set cell, with offsets measured
  // the short way round the torus. It is computed once here, so Add needs no exponentials. The
  // energies start at zero, which matches an empty pattern.
  EnergyField(uint32_t width, uint32_t height, double sigma)
      : width_(width), height_(height), kernel_(size_t{width} * height), energy_(kernel_.size()) {
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        // Offsets past the half-way point count from the other side: with width 8, x = 7 lies at
        // distance 1. This is what makes the finished matrix tile without seams.
        const double dx = std::min(x, width - x);
        const double dy = std::min(y, height - y);
        kernel_[size_t{y} * width + x] = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
      }
    }
  }
  // Pass 1 when the cell becomes set and -1 when it becomes clear, together with the same change
  // in the caller's pattern; the class doesn't hold the pattern and can't notice a mismatch. One
  // call touches every cell, so its cost grows with the area of the matrix.
  void Add(size_t cell, double sign) {
    const uint32_t cx = static_cast<uint32_t>(cell % width_);
    const uint32_t cy = static_cast<uint32_t>(cell / width_);
    for (uint32_t y = 0; y < height_; ++y) {
      // Adding the height before subtracting keeps the unsigned value from wrapping below zero:
      // with height 8, y = 1 and cy = 6 the row offset is 3.
      const uint32_t dy = (y + height_ - cy) % height_;
      double* row = &energy_[size_t{y} * width_];
      const double* k = &kernel_[size_t{dy} * width_];
      // Cells left of the centre wrap round: their distance is x + width - cx.
      for (uint32_t x = 0; x < cx; ++x) row[x] += sign * k[x + width_ - cx];
      for (uint32_t x = cx; x < width_; ++x) row[x] += sign * k[x - cx];
    }
  }
  double operator[](size_t cell) const { return energy_[cell]; }

 private:
  uint32_t width_;
  uint32_t height_;
  // Must stay declared before energy_: members are initialised in declaration order, and energy_
  // takes its size from this one.
  std::vector<double> kernel_;
  // A set cell's energy includes its own weight of 1, from offset zero.
  std::vector<double> energy_;
};

// The set cell with the highest energy (tightest cluster) or the clear cell
// with the lowest (largest void); ties go to the lowest index.
size_t Extreme(const std::vector<uint8_t>& pattern, const EnergyField& field, uint8_t value) {
  // The size stands for "none found yet" and is also the result when no cell holds the value.
  // BlueNoiseRanks indexes with the result directly, so it has to call this while a cell of the
  // wanted kind exists.
  size_t best = pattern.size();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != value) continue;
    if (best == pattern.size()) {
      best = i;
    } else if (value == 1 ? field[i] > field[best] : field[i] < field[best]) {
      // The comparison is strict, so an equal energy further on doesn't replace an earlier cell.
      // That keeps the choice deterministic.
      best = i;
    }
  }
  return best;
}

void CheckSize(uint32_t width, uint32_t height) {
  // The product is taken in 64 bits because 65536 x 65536 would wrap to 0 in 32 bits and pass the
  // limit.
  if (width == 0 || height == 0 || uint64_t{width} * height > 65536) {
    throw std::invalid_argument("matrix size must be 1 ... 65536 cells");
  }
}

}  // namespace

std::vector<uint32_t> BayerRanks(uint32_t size) {
  // Clearing the lowest set bit leaves zero for a power of two alone: 8 & 7 is 0, while 6 & 5 is 4
  // and is refused. Zero would pass that test, hence its own check.
  if (size == 0 || (size & (size - 1)) != 0 || size > 256) {
    throw std::invalid_argument("a Bayer matrix needs a power-of-two size up to 256");
  }
  // M(2n) = [4M, 4M + 2; 4M + 3, 4M + 1], starting from the 1 x 1 matrix.
  std::vector<uint32_t> ranks = {0};
  for (uint32_t n = 1; n < size; n *= 2) {
    std::vector<uint32_t> next(size_t{4} * n * n);
    for (uint32_t y = 0; y < 2 * n; ++y) {
      for (uint32_t x = 0; x < 2 * n; ++x) {
        static constexpr uint32_t kOffset[2][2] = {{0, 2}, {3, 1}};
        // The four quadrants repeat the smaller matrix times 4 with distinct offsets 0 ... 3, so
        // each rank still occurs once. Going from 2 x 2 to 4 x 4, cell x = 3, y = 0 takes the old
        // rank 2 at x = 1 and offset 2, giving 10.
        next[size_t{y} * 2 * n + x] = 4 * ranks[size_t{y % n} * n + x % n] + kOffset[y / n][x / n];
      }
    }
    ranks = std::move(next);
  }
  return ranks;
}

std::vector<uint32_t> BlueNoiseRanks(uint32_t width, uint32_t height, uint32_t seed, double sigma) {
  CheckSize(width, height);
  const size_t n = size_t{width} * height;
  std::vector<uint32_t> ranks(n, 0);
  if (n == 1) return ranks;
  // The generator's sequence is fixed by the C++ standard, but how std::shuffle draws from it is
  // left to the library. A seed therefore repeats its matrix with the same standard library.
  std::mt19937 random(seed);
  std::vector<uint8_t> initial(n, 0);
  EnergyField field(width, height, sigma);
  // About a tenth of the cells start set, 409 of 4096 for a 64 x 64 matrix, and at least one. As n
  // is 2 or more here, some cells also start clear, so both kinds exist for Extreme.
  const size_t ones = std::max<size_t>(1, n / 10);
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::shuffle(order.begin(), order.end(), random);
  for (size_t i = 0; i < ones; ++i) {
    initial[order[i]] = 1;
    field.Add(order[i], 1);
  }
  // Move the tightest cluster to the largest void until that stops changing
  // anything; the bound guards against a cycle between equal energies.
  for (size_t round = 0; round < 4 * n; ++round) {
    // The cluster cell is cleared before the void is searched, so its own weight no longer counts
    // and it can be chosen as the void itself.
    const size_t cluster = Extreme(initial, field, 1);
    initial[cluster] = 0;
    field.Add(cluster, -1);
    const size_t voidCell = Extreme(initial, field, 0);
    initial[voidCell] = 1;
    field.Add(voidCell, 1);
    // The cell went back where it came from, so the pattern is as it was at the start of the round
    // and another round would repeat it.
    if (voidCell == cluster) break;
  }
  // Ranks below the initial pattern: take clusters away one by one.
  {
    std::vector<uint8_t> pattern = initial;
    // A separate field, because `field` must go on describing `initial` for the upward phase
    // below.
    EnergyField phase(width, height, sigma);
    for (size_t i = 0; i < n; ++i) {
      if (pattern[i]) phase.Add(i, 1);
    }
    // The decrement inside the test lets the unsigned counter run from ones - 1 down to 0. The
    // rank given to a removed cell equals the number of cells still set after it goes.
    for (size_t rank = ones; rank-- > 0;) {
      const size_t cluster = Extreme(pattern, phase, 1);
      pattern[cluster] = 0;
      phase.Add(cluster, -1);
      ranks[cluster] = static_cast<uint32_t>(rank);
    }
  }
  // Ranks above it: fill the largest void one by one. On a torus the zero
  // pattern's tightest cluster is the one pattern's largest void, so one rule
  // serves past the half-way point too.
  std::vector<uint8_t> pattern = initial;
  // `field` still matches `initial` here and is carried on from there. A cell's rank is the number
  // of cells set before it, so the cells below any rank form a pattern that contains those of
  // every lower rank, and a darker tint adds dots without moving the existing ones.
  for (size_t rank = ones; rank < n; ++rank) {
    const size_t voidCell = Extreme(pattern, field, 0);
    pattern[voidCell] = 1;
    field.Add(voidCell, 1);
    ranks[voidCell] = static_cast<uint32_t>(rank);
  }
  return ranks;
}

std::vector<uint32_t> WhiteNoiseRanks(uint32_t width, uint32_t height, uint32_t seed) {
  CheckSize(width, height);
  std::vector<uint32_t> ranks(size_t{width} * height);
  std::iota(ranks.begin(), ranks.end(), 0u);
  std::mt19937 random(seed);
  std::shuffle(ranks.begin(), ranks.end(), random);
  return ranks;
}

// With four ranks the thresholds are 510, 1530, 2550 and 3570. Rounding down keeps the results
// below 4080, so full ink exceeds them all. With more than 4080 ranks, some neighbouring ranks
// share a threshold.
std::vector<int64_t> ThresholdsFromRanks(const std::vector<uint32_t>& ranks) {
  std::vector<int64_t> out;
  out.reserve(ranks.size());
  const double n = static_cast<double>(ranks.size());
  for (const uint32_t r : ranks)
    out.push_back(static_cast<int64_t>(std::floor((r + 0.5) * 4080.0 / n)));
  return out;
}

std::vector<int64_t> NoiseFromRanks(const std::vector<uint32_t>& ranks, int32_t amplitude) {
  std::vector<int64_t> out;
  out.reserve(ranks.size());
  const double n = static_cast<double>(ranks.size());
  for (const uint32_t r : ranks) {
    // Four ranks with amplitude 8 give -6, -2, 2 and 6. lround rounds halves away from zero, which
    // treats both signs alike and keeps the tile balanced.
    out.push_back(static_cast<int64_t>(std::lround(((r + 0.5) / n * 2.0 - 1.0) * amplitude)));
  }
  return out;
}

// Powers are summed over all seven tints before the division, so a tint with more energy weighs
// more in the ratio. The plain DFT costs about width x height x (width + height) steps per tint,
// which is slow for large matrices.
double LowFrequencyEnergy(const std::vector<uint32_t>& ranks, uint32_t width, uint32_t height,
                          double cutoff) {
  const size_t n = size_t{width} * height;
  if (ranks.size() != n || n < 4) throw std::invalid_argument("ranks do not fill the matrix");
  double low = 0;
  double total = 0;
  const double pi = std::acos(-1.0);
  // Averaged over the patterns of several tints, each a +1/-1 image with its
  // mean removed, through a separable DFT (rows, then columns).
  for (int eighth = 1; eighth <= 7; ++eighth) {
    // With 64 cells the first tint sets ranks 0 ... 7 and the last sets ranks 0 ... 55.
    const double level = static_cast<double>(n) * eighth / 8.0;
    std::vector<std::complex<double>> image(n);
    double mean = 0;
    for (size_t i = 0; i < n; ++i) mean += ranks[i] < level ? 1.0 : 0.0;
    mean /= static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) image[i] = (ranks[i] < level ? 1.0 : 0.0) - mean;
    std::vector<std::complex<double>> rows(n);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t u = 0; u < width; ++u) {
        std::complex<double> sum = 0;
        for (uint32_t x = 0; x < width; ++x) {
          // The product runs from left to right in double, so u * x is not formed as a 32-bit
          // integer.
          sum += image[size_t{y} * width + x] * std::polar(1.0, -2 * pi * u * x / width);
        }
        rows[size_t{y} * width + u] = sum;
      }
    }
    for (uint32_t u = 0; u < width; ++u) {
      for (uint32_t v = 0; v < height; ++v) {
        std::complex<double> sum = 0;
        for (uint32_t y = 0; y < height; ++y) {
          sum += rows[size_t{y} * width + u] * std::polar(1.0, -2 * pi * v * y / height);
        }
        if (u == 0 && v == 0) continue;
        // Frequencies above half the width are negative ones in disguise: with width 8, u = 7 is
        // 1/8 cycle per cell, like u = 1.
        const double fu = std::min(u, width - u) / static_cast<double>(width);
        const double fv = std::min(v, height - v) / static_cast<double>(height);
        // Dividing by 0.5 makes 1 the Nyquist frequency along an axis; the diagonal corner reaches
        // about 1.41.
        const double radius = std::sqrt(fu * fu + fv * fv) / 0.5;
        const double power = std::norm(sum);
        total += power;
        if (radius < cutoff) low += power;
      }
    }
  }
  return total > 0 ? low / total : 0;
}

std::array<int64_t, 256> GammaCurve(double gamma, double maximum) {
  // The negated comparisons also refuse NaN, which would pass a plain "gamma <= 0" test.
  if (!(gamma > 0) || !(maximum > 0) || maximum > 1) {
    throw std::invalid_argument("gamma must be positive and maximum in (0, 1]");
  }
  std::array<int64_t, 256> curve{};
  for (int i = 0; i < 256; ++i) {
    // Input 0 gives 0 for every accepted gamma, and input 255 gives the maximum. With gamma 2 and
    // maximum 1, input 128 becomes 4080 x 0.25196, rounded to 1028.
    curve[i] = static_cast<int64_t>(std::lround(4080.0 * maximum * std::pow(i / 255.0, gamma)));
  }
  return curve;
}

std::array<int64_t, 256> CurveFromPoints(const std::vector<std::pair<double, double>>& points) {
  const size_t n = points.size();
  if (n < 2) throw std::invalid_argument("a curve needs at least two points");
  if (points.front().first != 0 || points.back().first != 255) {
    throw std::invalid_argument("curve points must start at input 0 and end at input 255");
  }
  for (size_t i = 0; i < n; ++i) {
    if (points[i].second < 0 || points[i].second > 4080) {
      throw std::invalid_argument("curve point ink amounts must be 0 ... 4080");
    }
    // Strictly rising inputs keep the divisor of each slope below from being zero; the negated
    // form refuses NaN too.
    if (i > 0 && !(points[i].first > points[i - 1].first)) {
      throw std::invalid_argument("curve point inputs must rise strictly");
    }
    if (i > 0 && points[i].second < points[i - 1].second) {
      throw std::invalid_argument("curve point ink amounts must not fall");
    }
  }
  // Fritsch-Carlson tangents keep the interpolant monotone between points.
  std::vector<double> slope(n - 1);
  std::vector<double> tangent(n);
  for (size_t i = 0; i + 1 < n; ++i) {
    slope[i] = (points[i + 1].second - points[i].second) / (points[i + 1].first - points[i].first);
  }
  tangent[0] = slope[0];
  tangent[n - 1] = slope[n - 2];
  for (size_t i = 1; i + 1 < n; ++i) {
    // The ink amounts don't fall, so a product of zero means a flat neighbour. A zero tangent
    // there keeps the curve from bulging past the flat part.
    tangent[i] = slope[i - 1] * slope[i] <= 0 ? 0 : (slope[i - 1] + slope[i]) / 2;
  }
  for (size_t i = 0; i + 1 < n; ++i) {
    // Both ends of a flat segment need zero tangents for it to stay flat, and skipping the rest
    // avoids dividing by the zero slope.
    if (slope[i] == 0) {
      tangent[i] = tangent[i + 1] = 0;
      continue;
    }
    const double a = tangent[i] / slope[i];
    const double b = tangent[i + 1] / slope[i];
    const double h = a * a + b * b;
    // Keeping the two ratios within a circle of radius 3 prevents an overshoot. For slopes 1 and
    // 10 the middle tangent starts at 5.5; in the first segment a = 1, b = 5.5 and h = 31.25, so
    // the tangents shrink to about 0.54 and 2.95. The scaling lowers tangents and does not raise
    // them, so segments already handled stay within the limit.
    if (h > 9) {
      const double t = 3 / std::sqrt(h);
      tangent[i] = t * a * slope[i];
      tangent[i + 1] = t * b * slope[i];
    }
  }
  std::array<int64_t, 256> curve{};
  // Inputs are visited in rising order, so the segment just moves forward. An input equal to a
  // point belongs to the segment that ends there, and the last segment takes everything up to 255.
  size_t segment = 0;
  for (int x = 0; x < 256; ++x) {
    while (segment + 2 < n && x > points[segment + 1].first) ++segment;
    const double x0 = points[segment].first;
    const double x1 = points[segment + 1].first;
    const double h = x1 - x0;
    const double t = (x - x0) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    // Cubic Hermite form: t runs from 0 to 1 over the segment, and the factor h turns tangents per
    // input unit into tangents per segment.
    const double y =
        (2 * t3 - 3 * t2 + 1) * points[segment].second + (t3 - 2 * t2 + t) * h * tangent[segment] +
        (-2 * t3 + 3 * t2) * points[segment + 1].second + (t3 - t2) * h * tangent[segment + 1];
    curve[x] = std::clamp<int64_t>(std::lround(y), 0, 4080);
    // Guards the rising order against floating-point error that could round a value one step below
    // its predecessor.
    if (x > 0 && curve[x] < curve[x - 1]) curve[x] = curve[x - 1];
  }
  return curve;
}

WeightSets FloydSteinbergLike(uint32_t sum) {
  if (sum < 2 || sum > 256 || (sum & (sum - 1)) != 0) {
    throw std::invalid_argument("weight sum must be a power of two from 2 to 256");
  }
  // Sixteenths: the classic set, and a flatter one that sends more error
  // straight down, for the tints where the classic set lines dots up.
  static constexpr std::array<std::array<double, 4>, 2> kBase = {{{7, 5, 3, 1}, {6, 6, 3, 1}}};
  WeightSets out;
  for (const auto& base : kBase) {
    std::array<uint32_t, 4> set{};
    uint32_t used = 0;
    for (int k = 1; k < 4; ++k) {
      // The three weights below are rounded and the next pixel takes the remainder, so the set
      // sums exactly to `sum`. For 16 the first set is 7, 5, 3, 1; for 8 it is 2, 3, 2, 1.
      set[k] = static_cast<uint32_t>(std::lround(base[k] * sum / 16.0));
      used += set[k];
    }
    if (used >= sum) {
      set = {sum / 2, sum - sum / 2, 0, 0};
    } else {
      set[0] = sum - used;
    }
    out.sets.push_back(set);
  }
  for (int level = 0; level < 256; ++level) {
    // Indices follow the order of kBase: levels 0 ... 47 and 208 ... 255 use the flatter set, the
    // 160 levels between them the classic one.
    out.levelMap[level] = (level < 48 || level > 207) ? 1u : 0u;
  }
  return out;
}

namespace {

// Ostromoukhov's variable error-diffusion coefficients ("A simple and efficient
// error-diffusion algorithm", SIGGRAPH 2001) for tones 0 ... 127 of a two-level
// print: weight to the next pixel, below and one back, below, and their sum.
// Tones 128 ... 255 mirror them (tone t uses row 255 - t).
// clang-format off
constexpr std::array<std::array<uint16_t, 4>, 128> kVariableCoefficients = {{
    {13, 0, 5, 18},
    {13, 0, 5, 18},
    {21, 0, 10, 31},
    {7, 0, 4, 11},
    {8, 0, 5, 13},
    {47, 3, 28, 78},
    {23, 3, 13, 39},
    {15, 3, 8, 26},
    {22, 6, 11, 39},
    {43, 15, 20, 78},
    {7, 3, 3, 13},
    {501, 224, 211, 936},
    {249, 116, 103, 468},
    {165, 80, 67, 312},
    {123, 62, 49, 234},
    {489, 256, 191, 936},
    {81, 44, 31, 156},
    {483, 272, 181, 936},
    {60, 35, 22, 117},
    {53, 32, 19, 104},
    {237, 148, 83, 468},
    {471, 304, 161, 936},
    {3, 2, 1, 6},
    {459, 304, 161, 924},
    {38, 25, 14, 77},
    {453, 296, 175, 924},
    {225, 146, 91, 462},
    {149, 96, 63, 308},
    {111, 71, 49, 231},
    {63, 40, 29, 132},
    {73, 46, 35, 154},
    {435, 272, 217, 924},
    {108, 67, 56, 231},
    {13, 8, 7, 28},
    {213, 130, 119, 462},
    {423, 256, 245, 924},
    {5, 3, 3, 11},
    {281, 173, 162, 616},
    {141, 89, 78, 308},
    {283, 183, 150, 616},
    {71, 47, 36, 154},
    {285, 193, 138, 616},
    {13, 9, 6, 28},
    {41, 29, 18, 88},
    {36, 26, 15, 77},
    {289, 213, 114, 616},
    {145, 109, 54, 308},
    {291, 223, 102, 616},
    {73, 57, 24, 154},
    {293, 233, 90, 616},
    {21, 17, 6, 44},
    {295, 243, 78, 616},
    {37, 31, 9, 77},
    {27, 23, 6, 56},
    {149, 129, 30, 308},
    {299, 263, 54, 616},
    {75, 67, 12, 154},
    {43, 39, 6, 88},
    {151, 139, 18, 308},
    {303, 283, 30, 616},
    {38, 36, 3, 77},
    {305, 293, 18, 616},
    {153, 149, 6, 308},
    {307, 303, 6, 616},
    {1, 1, 0, 2},
    {101, 105, 2, 208},
    {49, 53, 2, 104},
    {95, 107, 6, 208},
    {23, 27, 2, 52},
    {89, 109, 10, 208},
    {43, 55, 6, 104},
    {83, 111, 14, 208},
    {5, 7, 1, 13},
    {172, 181, 37, 390},
    {97, 76, 22, 195},
    {72, 41, 17, 130},
    {119, 47, 29, 195},
    {4, 1, 1, 6},
    {4, 1, 1, 6},
    {4, 1, 1, 6},
    {4, 1, 1, 6},
    {4, 1, 1, 6},
    {4, 1, 1, 6},
    {4, 1, 1, 6},
    {4, 1, 1, 6},
    {4, 1, 1, 6},
    {65, 18, 17, 100},
    {95, 29, 26, 150},
    {185, 62, 53, 300},
    {30, 11, 9, 50},
    {35, 14, 11, 60},
    {85, 37, 28, 150},
    {55, 26, 19, 100},
    {80, 41, 29, 150},
    {155, 86, 59, 300},
    {5, 3, 2, 10},
    {5, 3, 2, 10},
    {5, 3, 2, 10},
    {5, 3, 2, 10},
    {5, 3, 2, 10},
    {5, 3, 2, 10},
    {5, 3, 2, 10},
    {5, 3, 2, 10},
    {5, 3, 2, 10},
    {5, 3, 2, 10},
    {5, 3, 2, 10},
    {5, 3, 2, 10},
    {5, 3, 2, 10},
    {305, 176, 119, 600},
    {155, 86, 59, 300},
    {105, 56, 39, 200},
    {80, 41, 29, 150},
    {65, 32, 23, 120},
    {55, 26, 19, 100},
    {335, 152, 113, 600},
    {85, 37, 28, 150},
    {115, 48, 37, 200},
    {35, 14, 11, 60},
    {355, 136, 109, 600},
    {30, 11, 9, 50},
    {365, 128, 107, 600},
    {185, 62, 53, 300},
    {25, 8, 7, 40},
    {95, 29, 26, 150},
    {385, 112, 103, 600},
    {65, 18, 17, 100},
    {395, 104, 101, 600},
    {4, 1, 1, 6},
}};
// clang-format on

}  // namespace

// Walks the 256 ink levels in order and adds a weight set when a level first needs it, so the sets
// hold no duplicates and their order follows the levels. The default endLevels of -1 matches no
// level at either end; with 3, levels 0 ... 3 and 252 ... 255 take the plain set.
WeightSets VariableCoefficients(uint32_t levels, uint32_t sum, int endLevels) {
  if (sum < 2 || sum > 256 || (sum & (sum - 1)) != 0) {
    throw std::invalid_argument("weight sum must be a power of two from 2 to 256");
  }
  if (levels < 2 || levels > 256) throw std::invalid_argument("levels must be 2 ... 256");
  WeightSets out;
  const int steps = static_cast<int>(levels) - 1;
  for (int level = 0; level < 256; ++level) {
    // The tone within the step between the two output levels around `level`,
    // on the 0 ... 255 scale of the two-level table.
    if (level <= endLevels || level >= 255 - endLevels) {
      // Floyd-Steinberg's 7/5/3/1, scaled as FloydSteinbergLike scales it.
      const uint32_t below = static_cast<uint32_t>(std::lround(5.0 * sum / 16)),
                     back = static_cast<uint32_t>(std::lround(3.0 * sum / 16)),
                     twoBack = static_cast<uint32_t>(std::lround(1.0 * sum / 16));
      const std::array<uint32_t, 4> plain = {sum - below - back - twoBack, below, back, twoBack};
      const auto found = std::find(out.sets.begin(), out.sets.end(), plain);
      // When the set is new, the distance to the end is the index it is about to get. The map must
      // be written before push_back, which can invalidate `found`.
      out.levelMap[static_cast<size_t>(level)] = static_cast<uint32_t>(found - out.sets.begin());
      if (found == out.sets.end()) out.sets.push_back(plain);
      continue;
    }
    // At level 255 the quotient equals `steps`, one past the last step, so it is held at the last
    // one and the tone comes out as 255.
    const int lower = std::min(level * steps / 255, steps - 1);
    // With three output levels, ink level 200 gives 400 in units of 1/255 step: the lower level is
    // 1 and the tone 145, which reads row 110.
    const int tone = std::clamp(level * steps - lower * 255, 0, 255);
    const auto& row = kVariableCoefficients[static_cast<size_t>(tone < 128 ? tone : 255 - tone)];
    const double scale = static_cast<double>(sum) / row[3];
    // The table stores below-back before below, while a set stores below first, hence row[2]
    // before row[1]. Row 0 with sum 16 gives 5 x 16 / 18, rounded to 4, and 0, leaving 12 for the
    // next pixel.
    std::array<uint32_t, 4> set = {0, static_cast<uint32_t>(std::lround(row[2] * scale)),
                                   static_cast<uint32_t>(std::lround(row[1] * scale)), 0};
    set[0] = sum - set[1] - set[2];  // the rounding goes to the next pixel
    // Rounding to a small sum makes many tones share a set, and the search also finds the plain
    // set if a tone yields the same weights.
    const auto found = std::find(out.sets.begin(), out.sets.end(), set);
    out.levelMap[static_cast<size_t>(level)] = static_cast<uint32_t>(found - out.sets.begin());
    if (found == out.sets.end()) out.sets.push_back(set);
  }
  return out;
}

}  // namespace paramdb
