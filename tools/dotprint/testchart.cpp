// The built-in test chart. Regions are laid out in fractions of the page so
// that the same chart prints at any size; each row is rendered on its own.
#include "testchart.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dotprint {
namespace {

struct Rgb {
  uint8_t r, g, b;
};

// A 5 x 7 font for the text-like strokes: rows top down, '#' inked.
// clang-format off
struct Glyph { char c; const char* rows; };
constexpr Glyph kGlyphs[] = {
  {'A', ".###.#...##...#######...##...##...#"}, {'B', "####.#...##...#####.#...##...#####."},
  {'C', ".###.#...##....#....#....#...#.###."}, {'D', "####.#...##...##...##...##...#####."},
  {'E', "######....#....####.#....#....#####"}, {'F', "######....#....####.#....#....#...."},
  {'G', ".###.#...##....#.####...##...#.####"}, {'H', "#...##...##...#######...##...##...#"},
  {'I', ".###...#....#....#....#....#...###."}, {'J', "..###...#....#....#....#.#..#..##.."},
  {'K', "#...##..#.#.#..##...#.#..#..#.#...#"}, {'L', "#....#....#....#....#....#....#####"},
  {'M', "#...###.###.#.##.#.##...##...##...#"}, {'N', "#...##...###..##.#.##..###...##...#"},
  {'O', ".###.#...##...##...##...##...#.###."}, {'P', "####.#...##...#####.#....#....#...."},
  {'Q', ".###.#...##...##...##.#.##..#..##.#"}, {'R', "####.#...##...#####.#.#..#..#.#...#"},
  {'S', ".#####....#.....###.....#....#####."}, {'T', "#####..#....#....#....#....#....#.."},
  {'U', "#...##...##...##...##...##...#.###."}, {'V', "#...##...##...##...##...#.#.#...#.."},
  {'W', "#...##...##...##.#.##.#.##.#.#.#.#."}, {'X', "#...##...#.#.#...#...#.#.#...##...#"},
  {'Y', "#...##...##...#.#.#...#....#....#.."}, {'Z', "#####....#...#...#...#...#....#####"},
  {'0', ".###.#...##..###.#.###..##...#.###."}, {'1', "..#...##....#....#....#....#...###."},
  {'2', ".###.#...#....#...#...#...#...#####"}, {'3', "#####...#...#.....#.....##...#.###."},
  {'4', "...#...##..#.#.#..#.#####...#....#."}, {'5', "######....####.....#....##...#.###."},
  {'6', "..##..#...#....####.#...##...#.###."}, {'7', "#####....#...#...#...#....#....#..."},
  {'8', ".###.#...##...#.###.#...##...#.###."}, {'9', ".###.#...##...#.####....#...#..##.."},
};
// clang-format on

constexpr const char kText[] = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789";

bool GlyphBit(char c, int row, int column) {
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return g.rows[row * 5 + column] == '#';
  }
  return false;
}

// Skin tones from light to dark.
constexpr Rgb kSkin[] = {{255, 224, 196}, {241, 194, 167}, {224, 172, 138}, {198, 134, 100},
                         {170, 110, 80},  {141, 85, 60},   {105, 62, 45},   {70, 42, 32}};
constexpr Rgb kSolids[] = {{0, 255, 255}, {255, 0, 255},   {255, 255, 0},
                           {255, 0, 0},   {0, 255, 0},     {0, 0, 255},
                           {0, 0, 0},     {128, 128, 128}, {255, 255, 255}};
constexpr Rgb kRampColors[] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0},
                               {255, 0, 0},   {0, 255, 0},   {0, 0, 255}};

// a + (b - a) * t / range, rounded to nearest in both directions.
uint8_t Lerp(int a, int b, int t, int range) {
  const int step = (b - a) * t;
  const int rounded = step >= 0 ? (step + range / 2) / range : -((-step + range / 2) / range);
  return static_cast<uint8_t>(a + rounded);
}

void Fill(uint8_t* row, int x0, int x1, Rgb c) {
  for (int x = std::max(0, x0); x < x1; ++x) {
    row[3 * x] = c.r;
    row[3 * x + 1] = c.g;
    row[3 * x + 2] = c.b;
  }
}

Rgb Hsv(double hue, double saturation) {
  const double h = hue * 6.0;
  const int sector = static_cast<int>(h) % 6;
  const double f = h - std::floor(h);
  const double p = 1.0 - saturation, q = 1.0 - saturation * f, t = 1.0 - saturation * (1.0 - f);
  double r = 1, g = 1, b = 1;
  switch (sector) {
    case 0:
      r = 1, g = t, b = p;
      break;
    case 1:
      r = q, g = 1, b = p;
      break;
    case 2:
      r = p, g = 1, b = t;
      break;
    case 3:
      r = p, g = q, b = 1;
      break;
    case 4:
      r = t, g = p, b = 1;
      break;
    default:
      r = 1, g = p, b = q;
      break;
  }
  return {static_cast<uint8_t>(r * 255 + 0.5), static_cast<uint8_t>(g * 255 + 0.5),
          static_cast<uint8_t>(b * 255 + 0.5)};
}

}  // namespace

TestChart::TestChart(int width, int height) : RowSource(width, height, 3, "test chart") {}

bool TestChart::ReadRows(uint8_t* rows, int count) {
  if (next_ + count > height()) return Fail("test chart: read past the last row");
  RenderRows(next_, count, rows);
  next_ += count;
  return true;
}

void TestChart::RenderRows(int firstRow, int count, uint8_t* rows) const {
  for (int i = 0; i < count; ++i) {
    RenderRow(firstRow + i, rows + static_cast<size_t>(width()) * 3 * static_cast<size_t>(i));
  }
}

void TestChart::RenderRow(int y, uint8_t* row) const {
  const int w = width(), h = height();
  std::memset(row, 255, static_cast<size_t>(w) * 3);
  const int margin = std::max(1, w / 40);
  const int left = margin, right = w - margin, span = std::max(1, right - left);
  // Vertical position in thousandths of the page.
  const int v = static_cast<int>(static_cast<int64_t>(y) * 1000 / h);
  auto top = [h](int thousandths) {
    return static_cast<int>(static_cast<int64_t>(h) * thousandths / 1000);
  };

  if (v >= 30 && v < 100) {  // continuous gray ramp, white to black
    for (int x = left; x < right; ++x) {
      const uint8_t g = Lerp(255, 0, x - left, span - 1 > 0 ? span - 1 : 1);
      Fill(row, x, x + 1, {g, g, g});
    }
  } else if (v >= 110 && v < 160) {  // eleven gray steps, 0 ... 100 % ink
    for (int s = 0; s < 11; ++s) {
      const uint8_t g = Lerp(255, 0, s, 10);
      Fill(row, left + span * s / 11, left + span * (s + 1) / 11, {g, g, g});
    }
  } else if (v >= 170 && v < 410) {  // colour ramps: white to the colour to black
    const int band = (v - 170) / 40;
    if ((v - 170) % 40 < 36) {
      const Rgb c = kRampColors[band];
      const int half = std::max(1, span / 2);
      for (int x = left; x < right; ++x) {
        const int t = x - left;
        Rgb p;
        if (t < half) {
          p = {Lerp(255, c.r, t, half), Lerp(255, c.g, t, half), Lerp(255, c.b, t, half)};
        } else {
          const int u = std::min(t - half, half);
          p = {Lerp(c.r, 0, u, half), Lerp(c.g, 0, u, half), Lerp(c.b, 0, u, half)};
        }
        Fill(row, x, x + 1, p);
      }
    }
  } else if (v >= 430 && v < 790) {
    // Hue wheel: hue by angle, saturation by radius.
    const int y0 = top(430), y1 = top(790);
    const double radius = std::min((y1 - y0) / 2.0, w * 0.2);
    const double cx = left + radius, cy = (y0 + y1) / 2.0;
    const double dy = y + 0.5 - cy;
    if (std::fabs(dy) < radius) {
      const double half = std::sqrt(radius * radius - dy * dy);
      const int x0 = static_cast<int>(std::ceil(cx - half - 0.5));
      const int x1 = std::min(w, static_cast<int>(std::floor(cx + half - 0.5)) + 1);
      for (int x = std::max(0, x0); x < x1; ++x) {
        const double dx = x + 0.5 - cx;
        const double r = std::min(1.0, std::sqrt(dx * dx + dy * dy) / radius);
        double hue = std::atan2(dy, dx) / (2 * M_PI);
        if (hue < 0) hue += 1.0;
        Fill(row, x, x + 1, Hsv(hue, r));
      }
    }
    // Skin tones, two columns of four.
    const int s = (y - y0) * 4 / std::max(1, y1 - y0);
    const int sx0 = left + span * 47 / 100, sx1 = left + span * 72 / 100;
    const int inRow = (y - y0) - s * (y1 - y0) / 4;
    if (inRow < (y1 - y0) / 4 * 9 / 10) {
      const int mid = (sx0 + sx1) / 2;
      Fill(row, sx0, mid - margin / 4, kSkin[2 * s]);
      Fill(row, mid + margin / 4, sx1, kSkin[2 * s + 1]);
    }
    // Solid patches, three by three.
    const int p = (y - y0) * 3 / std::max(1, y1 - y0);
    const int px0 = left + span * 75 / 100;
    const int cell = (right - px0) / 3;
    const int inCell = (y - y0) - p * (y1 - y0) / 3;
    if (inCell < (y1 - y0) / 3 * 9 / 10) {
      for (int c = 0; c < 3; ++c) {
        Fill(row, px0 + c * cell, px0 + (c + 1) * cell - margin / 4, kSolids[3 * p + c]);
      }
      if (p == 2) {  // the white patch gets a hairline frame so that it shows
        const int fx0 = px0 + 2 * cell, fx1 = px0 + 3 * cell - margin / 4;
        if (inCell == 0 || inCell + 1 == (y1 - y0) / 3 * 9 / 10) {
          Fill(row, fx0, fx1, {0, 0, 0});
        } else {
          Fill(row, fx0, fx0 + 1, {0, 0, 0});
          Fill(row, fx1 - 1, fx1, {0, 0, 0});
        }
      }
    }
  } else if (v >= 810 && v < 970) {
    const int y0 = top(810);
    const int dy = y - y0;
    // Fine lines: vertical lines of 1 to 4 pixels, a horizontal set, a diagonal set.
    const int linesRight = left + span * 45 / 100;
    const int third = (linesRight - left) / 3;
    for (int width = 1, x = left; width <= 4 && x < left + third; ++width) {
      for (int k = 0; k < 4 && x < left + third; ++k, x += 3 * width + 2) {
        Fill(row, x, std::min(x + width, left + third), {0, 0, 0});
      }
      x += 4;
    }
    const int period = 6;
    if ((dy % (2 * period)) < 1 + (dy / (2 * period)) % 4) {
      Fill(row, left + third + margin / 2, left + 2 * third, {0, 0, 0});
    }
    for (int x = left + 2 * third + margin / 2; x < linesRight; ++x) {
      if (((x + dy) % 9) < 2) Fill(row, x, x + 1, {0, 0, 255});
    }
    // Text-like strokes at four sizes.
    const int textLeft = left + span * 48 / 100;
    int lineTop = 0;
    for (int scale = 1; scale <= 4; ++scale) {
      const int gy = (dy - lineTop) / scale;
      if (dy >= lineTop && gy < 7) {
        for (int x = textLeft; x < right; ++x) {
          const int gx = (x - textLeft) / scale;
          const int index = gx / 6, column = gx % 6;
          if (index >= static_cast<int>(sizeof kText) - 1) break;
          if (column < 5 && GlyphBit(kText[index], gy, column)) Fill(row, x, x + 1, {0, 0, 0});
        }
      }
      lineTop += 10 * scale;
    }
  }
}

}  // namespace dotprint
