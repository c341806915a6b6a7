// A plane of ink amounts for the quality measurements: one value per pixel,
// the fraction of the full ink amount (0 = paper, 1 = a full dot).
#pragma once

#include <cstddef>
#include <vector>

namespace htquality {

struct Plane {
  int width = 0;
  int height = 0;
  std::vector<double> values;  // row after row

  Plane() = default;
  Plane(int w, int h, double fill = 0.0)
      : width(w),
        height(h),
        values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
  double& at(int x, int y) {
    return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  double at(int x, int y) const {
    return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  double Mean() const;
};

}  // namespace htquality
