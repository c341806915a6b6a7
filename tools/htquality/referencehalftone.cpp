#include "referencehalftone.h"

#include <algorithm>
#include <cmath>

namespace htquality {

Plane FloydSteinberg(const Plane& target, int levels) {
  const int w = target.width, h = target.height;
  const double top = levels - 1;
  Plane out(w, h);
  // Error rows of the current and the next line, one guard cell each side.
  std::vector<double> here(static_cast<size_t>(w) + 2, 0.0), next(here.size(), 0.0);
  for (int y = 0; y < h; ++y) {
    const bool forward = y % 2 == 0;
    const int d = forward ? 1 : -1;
    std::fill(next.begin(), next.end(), 0.0);
    for (int i = 0; i < w; ++i) {
      const int x = forward ? i : w - 1 - i;
      const size_t k = static_cast<size_t>(x) + 1;
      const double v = target.at(x, y) * top + here[k];
      const double level = std::clamp(std::floor(v + 0.5), 0.0, top);
      out.at(x, y) = level / top;
      const double e = v - level;
      here[k + d] += e * 7 / 16;
      next[k - d] += e * 3 / 16;
      next[k] += e * 5 / 16;
      next[k + d] += e * 1 / 16;
    }
    here.swap(next);
  }
  return out;
}

Plane Bayer8(const Plane& target, int levels) {
  // Index of the recursive 2 x 2 construction, 0 ... 63: the finest bit of
  // the position is the most significant of the index.
  auto index = [](int x, int y) {
    int b = 0;
    for (int bit = 0; bit < 3; ++bit) {
      const int xb = x >> bit & 1, yb = y >> bit & 1;
      b = b << 2 | ((xb ^ yb) << 1 | yb);
    }
    return b;
  };
  const double top = levels - 1;
  Plane out(target.width, target.height);
  for (int y = 0; y < target.height; ++y) {
    for (int x = 0; x < target.width; ++x) {
      const double t = (63.5 - index(x % 8, y % 8)) / 64.0;
      out.at(x, y) = std::clamp(std::floor(target.at(x, y) * top + t), 0.0, top) / top;
    }
  }
  return out;
}

}  // namespace htquality
