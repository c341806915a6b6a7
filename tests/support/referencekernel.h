// Plain per-pixel evaluation of the conversion formulas, kept apart from the
// optimised kernels so tests can compare the two: ink levels, black
// separation, curves, level fractions and tetrahedral interpolation straight
// from the planar grid, plus a model of the colour cache and the
// repeated-colour shortcut.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace testsupport {

using InkValues = std::array<uint8_t, 8>;

struct ReferenceProfile {
  std::array<uint8_t, 256> cmy{};
  std::array<std::array<uint8_t, 256>, 4> curves{};  // cyan, magenta, yellow, black
  std::vector<uint8_t> levels;                       // grid levels, 0 ... 255
  uint32_t channels = 4;
  // Channel c of grid point (i0, i1, i2) at c * g^3 + (i0 * g + i1) * g + i2.
  std::vector<uint8_t> planar;

  uint32_t gridPoints() const { return static_cast<uint32_t>(levels.size()); }
  uint8_t Grid(uint32_t channel, uint32_t i0, uint32_t i1, uint32_t i2) const;
};

// cmy 255 - i, identity curves, the 17 default levels and an all-zero grid.
ReferenceProfile IdentityProfile(uint32_t channels);
// Seeded random cmy table, curves, level list (2 to 20 points) and grid.
ReferenceProfile RandomProfile(std::mt19937& random, uint32_t channels);

// C', M', Y', K' of one colour: ink levels, black separation and curves.
std::array<uint8_t, 4> ReferenceInkLevels(const ReferenceProfile& profile, uint8_t red,
                                          uint8_t green, uint8_t blue);
// The table coordinate of one reshaped ink level plus black.
uint8_t ReferenceCoordinate(int inkPlusBlack);
// The 16.16 fraction and node index of `level` among the grid levels.
void ReferenceLevel(const std::vector<uint8_t>& levels, uint8_t level, uint32_t* node,
                    int32_t* fraction);
// Channels 0 .. channels-1 of one colour through the whole formula (no cache).
InkValues ReferenceInk(const ReferenceProfile& profile, uint8_t red, uint8_t green, uint8_t blue,
                       uint32_t channels);

// A conversion slot's cache as the behaviour describes it: 4096 entries
// indexed by the low four bits of green, blue and red, all starting as white
// with zero results, and a per-call previous colour.
class ReferenceConverter {
 public:
  explicit ReferenceConverter(const ReferenceProfile& profile) : profile_(profile) { Reset(); }
  void Reset();      // a freshly prepared cache
  void BeginCall();  // previous key white, current result zero
  InkValues Convert(uint8_t red, uint8_t green, uint8_t blue, uint32_t channels);
  int lookups() const { return lookups_; }  // table computations so far
  // What the cache holds: entry keys and value bytes, and the header's last index.
  uint32_t key(size_t index) const { return keys_[index]; }
  const InkValues& value(size_t index) const { return values_[index]; }
  uint32_t lastIndex() const { return lastIndex_; }

 private:
  const ReferenceProfile& profile_;
  std::array<uint32_t, 4096> keys_{};
  std::array<InkValues, 4096> values_{};
  uint32_t previousKey_ = 0;
  uint32_t lastIndex_ = 0;
  InkValues current_{};
  int lookups_ = 0;
};

struct Rgb {
  uint8_t red, green, blue;
};

// Pixels that exercise every path: random colours, runs of one colour,
// colours that share a cache entry, white; gray ones when `gray`.
std::vector<Rgb> MixedPixels(std::mt19937& random, size_t count, bool gray);

// Byte positions of the source formats, as the pixel format table lists them.
struct SourceLayout {
  uint32_t format;
  uint32_t bytes;
  int red, green, blue;  // -1 for gray formats
  int gray;              // -1 for RGB formats
};
// clang-format off
inline constexpr SourceLayout kSourceLayouts[] = {
    {0, 3, 2, 1, 0, -1},   // PF_BGR24
    {1, 4, 2, 1, 0, -1},   // PF_BGRX32
    {2, 4, 3, 2, 1, -1},   // PF_XBGR32
    {3, 3, 0, 1, 2, -1},   // PF_RGB24
    {5, 4, 1, 2, 3, -1},   // PF_XRGB32
    {9, 1, -1, -1, -1, 0},   // PF_GRAY8
    {22, 4, -1, -1, -1, 3},  // PF_GRAY32
};
// clang-format on

// Pixels packed at `stride` bytes; every byte that holds no value is random.
std::vector<uint8_t> PackPixels(const std::vector<Rgb>& pixels, const SourceLayout& layout,
                                size_t stride, std::mt19937& random);

}  // namespace testsupport
