#include "referencehalftone.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

namespace {

struct QuantEntry {
  int code, error;  // error in whole levels
};

// The method's 512-entry table: index i stands for the accumulated value i
// (i - 512 above H + 255).
std::vector<QuantEntry> QuantTable(int levels, bool dotSwap) {
  const int h = (256 - levels) / 2 / (levels - 1);
  int r = (256 - levels) % (2 * levels - 2);
  const int d = r != 0 ? 1 : 0;
  const int posEnd = h + 255;
  const int negStart = 511 - h - (r != 0 ? 1 : 0);
  int t = h, v = 0, k = 0;
  std::vector<QuantEntry> table(512);
  for (int i = 0; i < 512; ++i) {
    if (i > posEnd) {
      k = 0;
      v = i > negStart ? 512 : i;
    } else if (i > t) {
      v = t + h + 1;
      t += 2 * h + 1;
      if (r > 0) {
        ++t;
        ++v;
        --r;
      }
      ++k;
    }
    int e = i - v, c = k;
    if (dotSwap && levels > 3) {
      static const int kSteps[] = {-20, -10, -5, 0, 5, 10, 20};
      if (c == 1) {
        for (int step : kSteps) {
          if (e == step) {
            e = 2 * step - i + d;
            c = 2;
          }
        }
      }
      if (c == 2) {
        for (int step : kSteps) {
          if (e == step) {
            e = (i - step) / 2 + step + d;
            c = 1;
          }
        }
      }
    }
    table[static_cast<size_t>(i)] = {c, e};
  }
  return table;
}

}  // namespace

Plane FloydSteinbergFixed(const Plane& target, int levels, bool dotSwap) {
  const std::vector<QuantEntry> table = QuantTable(levels, dotSwap);
  const int w = target.width, h = target.height;
  Plane out(w, h);
  std::vector<int> here(static_cast<size_t>(w) + 2, 0), next(here.size(), 0);
  for (int y = 0; y < h; ++y) {
    const bool forward = y % 2 == 0;
    const int step = forward ? 1 : -1;
    std::fill(next.begin(), next.end(), 0);
    int remainder = 0;
    for (int n = 0; n < w; ++n) {
      const int x = forward ? n : w - 1 - n;
      const size_t k = static_cast<size_t>(x) + 1;
      const int acc = static_cast<int>(std::lround(target.at(x, y) * 4080)) + here[k] + remainder;
      const int whole = acc >> 4;  // arithmetic: floor
      remainder = acc - 16 * whole;
      const QuantEntry& q = table[static_cast<size_t>(whole & 511)];
      out.at(x, y) = static_cast<double>(q.code) / (levels - 1);
      const int e = q.error;
      here[k + step] += 7 * e;
      next[k - step] += (3 * e) & ~1;
      next[k] += 5 * e;
      next[k + step] += e;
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
