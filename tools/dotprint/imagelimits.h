// What an image file may make a reader allocate: its pixel count and the
// memory its decoding needs are checked against these before any buffer is
// made, so memory follows a budget the user can see and set, not the size a
// file declares.
#pragma once

#include <cstdint>
#include <string>

namespace dotprint {

inline constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 28;  // 16384 x 16384
inline constexpr uint64_t kDefaultMaxMegabytes = 512;

struct ImageLimits {
  uint64_t maxPixels = kDefaultMaxPixels;          // width x height
  uint64_t maxBytes = kDefaultMaxMegabytes << 20;  // one reader's decoding buffers
  bool warnOnDamage = false;  // JPEG: damaged data warns (gray rest) instead of failing
};

// Empty when the image fits; otherwise why not, naming the limit and the
// option that sets it.
std::string CheckPixels(const ImageLimits& limits, const std::string& kind, uint64_t width,
                        uint64_t height);
std::string CheckMemory(const ImageLimits& limits, const std::string& what, uint64_t bytes);

}  // namespace dotprint
