// Plain per-pixel evaluation of the conversion formulas.
#include "tests/support/referencekernel.h"

#include <algorithm>

namespace testsupport {

uint8_t ReferenceProfile::Grid(uint32_t channel, uint32_t i0, uint32_t i1, uint32_t i2) const {
  const uint32_t g = gridPoints();
  // A corner past the last node only ever gets weight 0; any value will do.
  i0 = std::min(i0, g - 1);
  // With 17 points, node 16 plus a corner step of 1 asks for 17 and reads 16 instead.
  i1 = std::min(i1, g - 1);
  i2 = std::min(i2, g - 1);
  // With g = 17, channel 1 at (0, 0, 2) is byte 4913 + 2 = 4915. A grid shorter than channels *
  // g^3 makes at() throw instead of reading past the end.
  return planar.at(channel * g * g * g + (i0 * g + i1) * g + i2);
}

ReferenceProfile IdentityProfile(uint32_t channels) {
  ReferenceProfile p;
  for (int i = 0; i < 256; ++i) {
    p.cmy[i] = static_cast<uint8_t>(255 - i);
    for (auto& curve : p.curves) curve[i] = static_cast<uint8_t>(i);
  }
  // Gives 0, 16, ... 240; with the 255 added below there are 17 levels, which the 17 * 17 * 17
  // grid relies on. The last gap is 15, not 16.
  for (int i = 0; i < 16; ++i) p.levels.push_back(static_cast<uint8_t>(16 * i));
  p.levels.push_back(255);
  p.channels = channels;
  p.planar.assign(channels * 17 * 17 * 17, 0);
  return p;
}

ReferenceProfile RandomProfile(std::mt19937& random, uint32_t channels) {
  std::uniform_int_distribution<int> byte(0, 255);
  ReferenceProfile p;
  for (int i = 0; i < 256; ++i) {
    p.cmy[i] = static_cast<uint8_t>(byte(random));
    for (auto& curve : p.curves) curve[i] = static_cast<uint8_t>(byte(random));
  }
  const int points = std::uniform_int_distribution<int>(2, 20)(random);
  std::vector<int> inner;
  // Shuffling the distinct values 1 to 254, cutting the list and sorting it gives levels without
  // duplicates. They must rise strictly, because ReferenceLevel divides by the gap between
  // neighbours.
  for (int v = 1; v < 255; ++v) inner.push_back(v);
  std::shuffle(inner.begin(), inner.end(), random);
  inner.resize(static_cast<size_t>(points - 2));
  std::sort(inner.begin(), inner.end());
  p.levels.push_back(0);
  for (int v : inner) p.levels.push_back(static_cast<uint8_t>(v));
  p.levels.push_back(255);
  p.channels = channels;
  const uint32_t g = p.gridPoints();
  p.planar.resize(channels * g * g * g);
  for (auto& v : p.planar) v = static_cast<uint8_t>(byte(random));
  return p;
}

std::array<uint8_t, 4> ReferenceInkLevels(const ReferenceProfile& profile, uint8_t red,
                                          uint8_t green, uint8_t blue) {
  const int c = profile.cmy[red];
  const int m = profile.cmy[green];
  const int y = profile.cmy[blue];
  // Black is the smallest of the three, so no difference below goes negative. Levels 200, 150 and
  // 180 give k = 150 and read the curves at 50, 0, 30 and 150.
  const int k = std::min({c, m, y});
  return {profile.curves[0][c - k], profile.curves[1][m - k], profile.curves[2][y - k],
          profile.curves[3][k]};
}

uint8_t ReferenceCoordinate(int inkPlusBlack) {
  // Two curve values can add up to 510, so sums above 255 are held at 0: 150 gives 105, 300 gives
  // 0.
  return inkPlusBlack <= 255 ? static_cast<uint8_t>(255 - inkPlusBlack) : 0;
}

void ReferenceLevel(const std::vector<uint8_t>& levels, uint8_t level, uint32_t* node,
                    int32_t* fraction) {
  uint32_t j = 0;
  while (j + 1 < levels.size() && levels[j + 1] <= level) ++j;
  *node = j;
  // The last level has no upper neighbour, hence no gap to divide by.
  if (j + 1 == levels.size()) {
    *fraction = 0;
    return;
  }
  // Half the gap is added before dividing, to round to nearest. Level 20 between 16 and 32 gives
  // (4 * 65536 + 8) / 16 = 16384, a quarter. The result stays below 65536, since `level` is below
  // the next grid level.
  const int32_t gap = levels[j + 1] - levels[j];
  *fraction = ((level - levels[j]) * 65536 + gap / 2) / gap;
}

InkValues ReferenceInk(const ReferenceProfile& profile, uint8_t red, uint8_t green, uint8_t blue,
                       uint32_t channels) {
  const auto ink = ReferenceInkLevels(profile, red, green, blue);
  const uint8_t coordinate[3] = {ReferenceCoordinate(ink[0] + ink[3]),
                                 ReferenceCoordinate(ink[1] + ink[3]),
                                 ReferenceCoordinate(ink[2] + ink[3])};
  uint32_t node[3];
  int32_t f[3];
  for (int a = 0; a < 3; ++a) ReferenceLevel(profile.levels, coordinate[a], &node[a], &f[a]);

  // Corner steps (axis 0, 1, 2) and weights of each tetrahedron, tested in order.
  struct Step {
    int d0, d1, d2;
  };
  Step corner[3];
  int32_t w[4];
  const int32_t one = 65536;
  // Each branch walks from the base corner to the opposite one, stepping first along the axis with
  // the largest fraction. The weights are differences of the sorted fractions, so none is negative
  // and they add up to 65536. Fractions 16384, 32768 and 49152 land here and give four weights of
  // 16384. When two fractions are equal, the corner that depends on their order gets weight 0, so
  // the choice of branch does not change the result.
  if (f[1] <= f[2] && f[0] <= f[2] && f[0] <= f[1]) {
    corner[0] = {0, 0, 1}, corner[1] = {0, 1, 1}, corner[2] = {1, 1, 1};
    w[0] = one - f[2], w[1] = f[2] - f[1], w[2] = f[1] - f[0], w[3] = f[0];
  } else if (f[1] <= f[2] && f[0] <= f[2]) {
    corner[0] = {0, 0, 1}, corner[1] = {1, 0, 1}, corner[2] = {1, 1, 1};
    w[0] = one - f[2], w[1] = f[2] - f[0], w[2] = f[0] - f[1], w[3] = f[1];
  } else if (f[1] <= f[2]) {
    corner[0] = {1, 0, 0}, corner[1] = {1, 0, 1}, corner[2] = {1, 1, 1};
    w[0] = one - f[0], w[1] = f[0] - f[2], w[2] = f[2] - f[1], w[3] = f[1];
  } else if (f[0] <= f[2]) {
    corner[0] = {0, 1, 0}, corner[1] = {0, 1, 1}, corner[2] = {1, 1, 1};
    w[0] = one - f[1], w[1] = f[1] - f[2], w[2] = f[2] - f[0], w[3] = f[0];
  } else if (f[0] <= f[1]) {
    corner[0] = {0, 1, 0}, corner[1] = {1, 1, 0}, corner[2] = {1, 1, 1};
    w[0] = one - f[1], w[1] = f[1] - f[0], w[2] = f[0] - f[2], w[3] = f[2];
  } else {
    corner[0] = {1, 0, 0}, corner[1] = {1, 1, 0}, corner[2] = {1, 1, 1};
    w[0] = one - f[0], w[1] = f[0] - f[1], w[2] = f[1] - f[2], w[3] = f[2];
  }

  InkValues out{};
  for (uint32_t n = 0; n < channels; ++n) {
    // The weights add up to 65536, so the sum is at most 255 * 65536 and fits an int32_t. Adding
    // 32768 before the shift rounds to nearest.
    int32_t sum = w[0] * profile.Grid(n, node[0], node[1], node[2]);
    for (int c = 0; c < 3; ++c) {
      sum += w[c + 1] * profile.Grid(n, node[0] + static_cast<uint32_t>(corner[c].d0),
                                     node[1] + static_cast<uint32_t>(corner[c].d1),
                                     node[2] + static_cast<uint32_t>(corner[c].d2));
    }
    out[n] = static_cast<uint8_t>((sum + 32768) >> 16);
  }
  return out;
}

void ReferenceConverter::Reset() {
  // This is the key Convert builds for white. White therefore hits entry 4095 with zero results,
  // and is not computed until another colour has replaced that entry.
  keys_.fill(0xFFFFFF00u);
  values_.fill(InkValues{});
  lastIndex_ = 0;
  lookups_ = 0;
  BeginCall();
}

void ReferenceConverter::BeginCall() {
  // Only the repeated-colour state starts anew here; the cache entries survive from call to call.
  // White as the first pixel of a call returns zeros without touching the cache.
  previousKey_ = 0xFFFFFF00u;
  current_ = InkValues{};
}

InkValues ReferenceConverter::Convert(uint8_t red, uint8_t green, uint8_t blue, uint32_t channels) {
  const uint32_t key = uint32_t{blue} << 24 | uint32_t{green} << 16 | uint32_t{red} << 8;
  // A repeated colour returns before lastIndex_ and lookups_ can change. `channels` is not part of
  // the key, so a hit returns what was computed for the earlier channel count.
  if (key == previousKey_) return current_;
  previousKey_ = key;
  // Red 0x12, green 0x34 and blue 0x56 give index 0x462. Colours that differ only in their high
  // bits replace each other.
  const uint32_t index = (green & 15u) << 8 | (blue & 15u) << 4 | (red & 15u);
  lastIndex_ = index;
  if (keys_[index] != key) {
    keys_[index] = key;
    values_[index] = ReferenceInk(profile_, red, green, blue, channels);
    ++lookups_;
  }
  current_ = values_[index];
  return current_;
}

std::vector<Rgb> MixedPixels(std::mt19937& random, size_t count, bool gray) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> kind(0, 9);
  std::vector<Rgb> pixels;
  while (pixels.size() < count) {
    Rgb p{static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random)),
          static_cast<uint8_t>(byte(random))};
    if (gray) p.green = p.blue = p.red;
    const int k = kind(random);
    if (k == 0) {
      p = {255, 255, 255};
    } else if (k <= 2 && !pixels.empty()) {
      // Same low four bits as an earlier pixel, other high bits: one cache entry.
      const Rgb& other = pixels[static_cast<size_t>(byte(random)) % pixels.size()];
      const auto high = [&](uint8_t low) {
        return static_cast<uint8_t>((byte(random) & 0xF0) | (low & 0x0F));
      };
      p = {high(other.red), high(other.green), high(other.blue)};
      // The three high halves were drawn separately, so the components must be made equal again.
      // The low bits stay shared, as the earlier pixel was gray too.
      if (gray) p.green = p.blue = p.red;
    } else if (k == 3 && !pixels.empty()) {
      p = pixels[static_cast<size_t>(byte(random)) % pixels.size()];
    }
    // One kind in ten becomes a run of 1 to 6 equal pixels; the loop below cuts a run that would
    // exceed `count`.
    const int run = k == 4 ? 1 + byte(random) % 6 : 1;
    for (int i = 0; i < run && pixels.size() < count; ++i) pixels.push_back(p);
  }
  return pixels;
}

std::vector<uint8_t> PackPixels(const std::vector<Rgb>& pixels, const SourceLayout& layout,
                                size_t stride, std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  // The extra layout.bytes keep the last pixel inside the buffer even when `stride` is smaller
  // than a pixel.
  std::vector<uint8_t> buffer(pixels.size() * stride + layout.bytes);
  for (auto& b : buffer) b = static_cast<uint8_t>(byte(random));
  for (size_t i = 0; i < pixels.size(); ++i) {
    uint8_t* const p = buffer.data() + i * stride;
    // A gray format stores red alone, so green and blue of a coloured pixel would be lost.
    if (layout.gray >= 0) {
      p[layout.gray] = pixels[i].red;
    } else {
      p[layout.red] = pixels[i].red;
      p[layout.green] = pixels[i].green;
      p[layout.blue] = pixels[i].blue;
    }
  }
  return buffer;
}

}  // namespace testsupport
