// Measures the share of low-frequency energy in the blue-noise matrices and
// noise tiles the database tool generates, beside white noise of the same
// size (the mean of several seeds), and fails when blue noise is not lower.
#include <cstdio>

#include "halftonegen.h"

int main() {
  struct Size {
    uint32_t width, height, seed;
  };
  static constexpr Size kSizes[] = {{8, 8, 3}, {8, 8, 5}, {16, 16, 1}, {32, 32, 9}, {64, 64, 7}};
  int failures = 0;
  std::printf("%-10s %12s %12s\n", "size", "blue noise", "white noise");
  for (const Size& s : kSizes) {
    const double blue = paramdb::LowFrequencyEnergy(
        paramdb::BlueNoiseRanks(s.width, s.height, s.seed), s.width, s.height);
    double white = 0;
    constexpr int kWhiteSeeds = 8;
    for (uint32_t seed = 1; seed <= kWhiteSeeds; ++seed) {
      white += paramdb::LowFrequencyEnergy(paramdb::WhiteNoiseRanks(s.width, s.height, seed),
                                           s.width, s.height);
    }
    white /= kWhiteSeeds;
    std::printf("%3ux%-6u %12.4f %12.4f%s\n", s.width, s.height, blue, white,
                blue < white ? "" : "   <- not below white noise");
    failures += blue < white ? 0 : 1;
  }
  std::printf("%d passed, %d failed\n",
              static_cast<int>(sizeof kSizes / sizeof kSizes[0]) - failures, failures);
  return failures == 0 ? 0 : 1;
}
