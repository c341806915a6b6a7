/*
 * Reduces a plane of ink amounts to a few output levels, by error diffusion or by ordered dither,
 * and returns a new plane of the same size. The diffusing functions carry each pixel's error to
 * pixels later in their scan, so the visiting order is part of the result and cannot be changed or
 * run in parallel. The two integer versions share one quantising table, built once per call, and
 * differ in scan and in where errors land. The dither decides each pixel from its position alone.
 * `levels` must be at least 2, because levels - 1 is a divisor throughout.
 */
#include "referencehalftone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
    // After the swap this row still holds the errors already used up, so it must be cleared before
    // it collects new ones.
    std::fill(next.begin(), next.end(), 0.0);
    for (int i = 0; i < w; ++i) {
      const int x = forward ? i : w - 1 - i;
      const size_t k = static_cast<size_t>(x) + 1;
      const double v = target.at(x, y) * top + here[k];
      // With two levels and v = 0.5 this gives level 1 and passes on -0.5. The clamp keeps
      // overshoot from accumulated error inside the output range, and the excess stays in e.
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
  // h is the largest error either side of a level. Four levels give h = 42 and level values 0, 85,
  // 170, 255. What does not divide evenly goes to the first steps, one each: three levels give 0,
  // 128, 255.
  const int h = (256 - levels) / 2 / (levels - 1);
  int r = (256 - levels) % (2 * levels - 2);
  const int d = r != 0 ? 1 : 0;
  const int posEnd = h + 255;
  const int negStart = 511 - h - (r != 0 ? 1 : 0);
  int t = h, v = 0, k = 0;
  std::vector<QuantEntry> table(512);
  for (int i = 0; i < 512; ++i) {
    // Beyond the top level's reach the index means a negative sum: with two levels, 385 stands for
    // -127 and gives code 0, error -127. The few indices between the two ranges give code 0 and no
    // error.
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
    // Swapped values keep the ink balance: with four levels, 85 prints code 2 with error -85 and
    // 170 prints code 1 with error +85.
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
      // The floor keeps the remainder within 0 ... 15 for negative sums too, and the mask below
      // wraps a whole value of -1 to index 511.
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

Plane FloydSteinbergFixedScan(const Plane& target, int levels, bool dotSwap, int component) {
  // Rows by component mod 4, columns by line mod 4: 1 = left to right.
  static constexpr int kScan[4][4] = {{0, 0, 1, 1}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 1, 0, 0}};
  const std::vector<QuantEntry> table = QuantTable(levels, dotSwap);
  const int w = target.width, h = target.height;
  Plane out(w, h);
  // Slot of pixel x at x + 2: two slots each side take the shares beyond the ends.
  std::vector<int16_t> slots(static_cast<size_t>(w) + 4, 0);
  // One buffer serves both lines, because a slot is rewritten only after this line has read it.
  const auto slot = [&](int x) -> int16_t& { return slots[static_cast<size_t>(x + 2)]; };
  const auto add = [](int a, int b) { return static_cast<int16_t>(a + b); };
  for (int y = 0; y < h && w > 0; ++y) {
    const int d = kScan[component & 3][y & 3] == 1 ? 1 : -1;
    const int first = d > 0 ? 0 : w - 1;
    // The starting carry is what the preceding line left beside this end; it must be read before
    // the second pixel overwrites that slot.
    int16_t c = slot(first - d), p = 0, q = 0, h1 = 0, h2 = 0;
    int16_t share1 = 0, share3 = 0;
    for (int n = 0; n < w; ++n) {
      const int x = first + n * d;
      const auto ink = static_cast<int>(std::lround(target.at(x, y) * 4080));
      const auto s = static_cast<int16_t>(ink + slot(x) + h2 + c);
      const QuantEntry& e = table[static_cast<size_t>((s >> 4) & 511)];
      out.at(x, y) = static_cast<double>(e.code) / (levels - 1);
      share1 = static_cast<int16_t>(e.error);
      share3 = static_cast<int16_t>((3 * e.error) & ~1);
      // The slot two pixels back is now complete: e of this pixel, 3e of the one before and 5e of
      // its own.
      slot(x - 2 * d) = add(share1, p);
      p = add(share3, q);
      q = static_cast<int16_t>(5 * e.error);
      c = static_cast<int16_t>(7 * e.error);
      h2 = h1;
      h1 = static_cast<int16_t>(s & 15);
    }
    const int last = first + (w - 1) * d;
    // The line's end is closed as if the last pixel's error were repeated beyond it.
    slot(last - d) = add(share1, p);
    slot(last) = add(q, share3 + share1);
    slot(last + d) = c;
  }
  return out;
}

Plane Bayer8(const Plane& target, int levels) {
  // Index of the recursive 2 x 2 construction, 0 ... 63: the finest bit of
  // the position is the most significant of the index.
  auto index = [](int x, int y) {
    // Position (1, 0) gives 32, (1, 1) gives 16 and (0, 1) gives 48, so neighbours lie far apart
    // in the order.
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
      // At two levels and half ink, the cells with index 0 ... 31 print, 32 of 64. As t stays
      // between 0 and 1, no ink prints nothing and full ink prints everywhere.
      const double t = (63.5 - index(x % 8, y % 8)) / 64.0;
      out.at(x, y) = std::clamp(std::floor(target.at(x, y) * top + t), 0.0, top) / top;
    }
  }
  return out;
}

}  // namespace htquality
