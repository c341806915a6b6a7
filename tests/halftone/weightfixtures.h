// Builders of the containers the weight-set diffusion methods read, and a
// seeded random source for the kernel-against-reference tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "halftonetables.h"

namespace weightfixtures {

using Bytes = std::vector<uint8_t>;
using WeightSet = std::array<uint8_t, 4>;

// Builds the binary containers for noise, weights, thresholds and tone curves, and draws random
// contents for them. The builders write their arguments in a fixed order and do not check them, so
// sizes and indexes must already fit together. The random helpers take the caller's generator and
// advance it, so the order of the calls decides the data.
inline Bytes NoiseContainer(int32_t width, int32_t height, const std::vector<int8_t>& values) {
  return dbwriter::ContainerBuilder("HTNOISE000")
      .Int(width)
      .Int(height)
      .Int(0)
      .ArrayS8(values)
      .Build();
}

// Differs from NoiseContainer only in its 16-bit array; name and leading integers are the same.
inline Bytes WideNoiseContainer(int32_t width, int32_t height, const std::vector<int16_t>& values) {
  return dbwriter::ContainerBuilder("HTNOISE000")
      .Int(width)
      .Int(height)
      .Int(0)
      .ArrayS16(values)
      .Build();
}

// map gives a set number for each level, so its entries must be below sets.size().
inline Bytes WeightContainer(const std::vector<WeightSet>& sets, const std::vector<uint8_t>& map) {
  Bytes flat;
  // The sets are laid end to end, so set n starts at byte 4 * n.
  for (const WeightSet& set : sets) flat.insert(flat.end(), set.begin(), set.end());
  return dbwriter::ContainerBuilder("HTEDCOF000")
      .Int(4)
      .Int(0)
      .ArrayS8({1, 0, 0, 1, -1, 1, -2, 1})
      .ArrayU8(flat)
      .ArrayU8(map)
      .Build();
}

// Every level uses set 0.
inline Bytes SingleWeightContainer(const WeightSet& set) {
  return WeightContainer({set}, std::vector<uint8_t>(256, 0));
}

inline Bytes LevelThresholdContainer(const std::vector<int8_t>& offsets) {
  return dbwriter::ContainerBuilder("HTTHRESHOLD001").Int(0).ArrayS8(offsets).Build();
}

// "HTTRC000" with a free choice of M and of the point list.
inline Bytes CurveContainer(int32_t component, int32_t top, const std::vector<int16_t>& points) {
  return dbwriter::ContainerBuilder("HTTRC000")
      .Int(component)
      .Int(0)
      .Int(0)
      .Int(top)
      .ArrayS16(points)
      .Build();
}

inline Bytes CurveSet(const std::vector<Bytes>& curves) {
  dbwriter::ContainerBuilder set("HTTCS000");
  // The count comes first and is taken from the list, so it always matches the containers that
  // follow.
  set.Int(static_cast<int32_t>(curves.size()));
  for (const Bytes& curve : curves) set.Container(curve);
  return set.Build();
}

// Four weights summing to 2^shift, drawn at random (each fits a byte).
inline WeightSet RandomWeightSet(std::mt19937& rng, int32_t shift) {
  const int32_t sum = 1 << shift;
  std::uniform_int_distribution<int32_t> cut(0, sum);
  for (;;) {
    // Three sorted cuts divide the range into four gaps that add up to the sum: with shift 4, cuts
    // 3, 5 and 12 give 3, 2, 7 and 4, together 16.
    std::array<int32_t, 3> cuts = {cut(rng), cut(rng), cut(rng)};
    std::sort(cuts.begin(), cuts.end());
    const int32_t w[4] = {cuts[0], cuts[1] - cuts[0], cuts[2] - cuts[1], sum - cuts[2]};
    // A gap can exceed a byte once shift reaches 8, and the draw is then repeated. Four bytes hold
    // at most 1020, so shift must stay below 10 or the loop would never end.
    if (std::max({w[0], w[1], w[2], w[3]}) > 255) continue;
    return {static_cast<uint8_t>(w[0]), static_cast<uint8_t>(w[1]), static_cast<uint8_t>(w[2]),
            static_cast<uint8_t>(w[3])};
  }
}

// low and high must lie within -128 to 127 for the values to survive the cast.
inline std::vector<int8_t> RandomBytes(std::mt19937& rng, size_t count, int32_t low, int32_t high) {
  std::uniform_int_distribution<int32_t> value(low, high);
  std::vector<int8_t> out(count);
  for (int8_t& v : out) v = static_cast<int8_t>(value(rng));
  return out;
}

// Non-decreasing curve of 256 points from 0 to `top`.
inline std::vector<int16_t> RandomCurve(std::mt19937& rng, int32_t top, int32_t count = 256) {
  // top must fit in 16 bits signed. The last point is the largest draw and may lie below top.
  std::uniform_int_distribution<int32_t> value(0, top);
  std::vector<int32_t> points(static_cast<size_t>(count));
  for (int32_t& p : points) p = value(rng);
  std::sort(points.begin(), points.end());
  // Every draw is at least 0, so forcing the first point to 0 keeps the order. It also requires
  // count to be at least 1.
  points[0] = 0;
  std::vector<int16_t> out;
  for (const int32_t p : points) out.push_back(static_cast<int16_t>(p));
  return out;
}

}  // namespace weightfixtures
