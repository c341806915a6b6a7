// The built-in test chart. Regions are laid out in fractions of the page so
// that the same chart prints at any size; each row is rendered on its own.
#include "testchart.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dotprint {
namespace {

// Members stand in the byte order of a row's pixels, red first.
struct Rgb {
  uint8_t r, g, b;
};

// A 5 x 7 font for the text-like strokes: rows top down, '#' inked.
// clang-format off
struct Glyph { char c; const char* rows; };
// The seven rows of five cells run together without separators, so a cell is at row * 5 + column:
// column 2 of row 3 is character 17. A new glyph needs exactly 35 characters, since the drawing
// code does not check the length.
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

// The glyph of a character, or null for a space (and anything without one).
const char* GlyphRows(char c) {
  // A linear search is enough for so short a table. The text loop skips a character whose result
  // is null but still leaves its width free.
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return g.rows;
  }
  return nullptr;
}

// atan2 to within about 0.005 rad, in turns (0 ... 1): plenty for a hue
// wheel, and far cheaper than the library's.
float HueTurns(float y, float x) {
  // The angle is first folded into the eighth of the circle where the ratio lo / hi is 0 to 1, the
  // range the polynomial is fitted to.
  const float ax = std::fabs(x), ay = std::fabs(y);
  const float lo = std::min(ax, ay), hi = std::max(ax, ay);
  // At the exact centre both lengths are 0; the test gives angle 0 there instead of the NaN of 0 /
  // 0.
  const float t = hi > 0 ? lo / hi : 0.0f;
  const float t2 = t * t;
  // An odd polynomial for the arctangent: t = 1 gives about 0.7852, where pi / 4 is 0.7854.
  float a = ((-0.0464964749f * t2 + 0.15931422f) * t2 - 0.327622764f) * t2 * t + t;
  // Unfolds the angle again, in this order: across the diagonal, across the vertical axis, then
  // across the horizontal one. For x = 0, y = -1 the polynomial gives 0, which becomes pi / 2,
  // then -pi / 2, so -0.25 turns and finally 0.75.
  if (ay > ax) a = 1.57079637f - a;
  if (x < 0) a = 3.14159274f - a;
  if (y < 0) a = -a;
  float turns = a / 6.28318548f;
  // A tiny negative value plus 1 can round to exactly 1, so the result includes 1 and the users of
  // it must accept a full turn.
  return turns < 0 ? turns + 1.0f : turns;
}

// Skin tones from light to dark.
constexpr Rgb kSkin[] = {{255, 224, 196}, {241, 194, 167}, {224, 172, 138}, {198, 134, 100},
                         {170, 110, 80},  {141, 85, 60},   {105, 62, 45},   {70, 42, 32}};
// Indexed as 3 * row + column of the patch grid. White has to stay last, because the frame is
// drawn around the third patch of the third row.
constexpr Rgb kSolids[] = {{0, 255, 255}, {255, 0, 255},   {255, 255, 0},
                           {255, 0, 0},   {0, 255, 0},     {0, 0, 255},
                           {0, 0, 0},     {128, 128, 128}, {255, 255, 255}};
// Ramp regions 2 to 7 index this as region - 2, so its length and the region count must change
// together.
constexpr Rgb kRampColors[] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0},
                               {255, 0, 0},   {0, 255, 0},   {0, 0, 255}};

// a + (b - a) * t / range, rounded to nearest in both directions.
uint8_t Lerp(int a, int b, int t, int range) {
  // Integer division truncates toward zero, so a falling step is negated, rounded and negated
  // back. Lerp(255, 0, 1, 10) has step -255; (255 + 5) / 10 is 26, so the result is 229. The range
  // must not be 0, and t must lie within 0 to range for the result to stay between a and b.
  const int step = (b - a) * t;
  const int rounded = step >= 0 ? (step + range / 2) / range : -((-step + range / 2) / range);
  return static_cast<uint8_t>(a + rounded);
}

// Colours the half-open span x0 to x1, or nothing when it is empty. Just the left end is clamped
// to the row, so callers must keep x1 within the row's width.
void Fill(uint8_t* row, int x0, int x1, Rgb c) {
  for (int x = std::max(0, x0); x < x1; ++x) {
    row[3 * x] = c.r;
    row[3 * x + 1] = c.g;
    row[3 * x + 2] = c.b;
  }
}

// Brightness is fixed at full, and saturation must be 0 to 1. Hue 0.25 at saturation 1 gives h =
// 1.5, so sector 1 with f = 0.5 and q = 0.5: the colour is 128, 255, 0.
Rgb Hsv(float hue, float saturation) {
  const float h = hue * 6.0f;
  // The remainder turns a hue of exactly 1, sector 6, into sector 0, which is the same red.
  const int sector = static_cast<int>(h) % 6;
  const float f = h - std::floor(h);
  const float p = 1.0f - saturation, q = 1.0f - saturation * f, t = 1.0f - saturation * (1.0f - f);
  float r = 1, g = 1, b = 1;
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
  // The channels are 0 to 1, so adding a half and truncating rounds to nearest, and 255.5 still
  // truncates to 255.
  return {static_cast<uint8_t>(r * 255 + 0.5f), static_cast<uint8_t>(g * 255 + 0.5f),
          static_cast<uint8_t>(b * 255 + 0.5f)};
}

#if defined(__SSE2__)
// mask ? yes : no, lane by lane.
__m128 Select(__m128 mask, __m128 yes, __m128 no) {
  // Each lane of the mask must be all ones or all zeros, as the SSE comparisons produce; a mixed
  // lane would blend the bits of both values.
  return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}
#endif

}  // namespace

// Colours one row's pixels x0 to x1 of the wheel, where dy is the row's distance from the centre
// and inverse is 1 / radius. It also finishes the pixels that the vector loop leaves over, so both
// must keep the same formulas or the colour would jump where one hands over to the other.
void HueWheelRunPlain(float dy, float cx, float inverse, int x0, int x1, uint8_t* row) {
  for (int x = x0; x < x1; ++x) {
    const float dx = static_cast<float>(x) + 0.5f - cx;
    // Rounding can put a rim pixel just beyond the radius; the limit keeps its saturation at 1,
    // since more would make Hsv's channels negative.
    const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy) * inverse);
    Fill(row, x, x + 1, Hsv(HueTurns(dy, dx), r));
  }
}

// Takes whole groups of four and leaves the rest to the plain version: for x0 = 10 and x1 = 17 the
// loop does 10 to 13 and the plain version 14 to 16. Without SSE2 the plain version does the whole
// run.
void HueWheelRun(float dy, float cx, float inverse, int x0, int x1, uint8_t* row) {
  int x = x0;
#if defined(__SSE2__)
  // HueTurns and Hsv four pixels at a time: the same operations in the same
  // order, the branches as selections.
  const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  // Minus zero has the sign bit alone set: and-not with it takes the absolute value, and xor with
  // it negates.
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 dy2 = _mm_set1_ps(dy * dy);
  const __m128 ay = _mm_set1_ps(std::fabs(dy));
  const __m128 vcx = _mm_set1_ps(cx), vinverse = _mm_set1_ps(inverse);
  // The whole run shares one dy, so its sign can be an ordinary branch instead of a lane mask.
  const bool below = dy < 0;
  for (; x + 4 <= x1; x += 4) {
    const __m128 fx = _mm_cvtepi32_ps(_mm_setr_epi32(x, x + 1, x + 2, x + 3));
    const __m128 dx = _mm_sub_ps(_mm_add_ps(fx, _mm_set1_ps(0.5f)), vcx);
    const __m128 s =
        _mm_min_ps(_mm_mul_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), dy2)), vinverse), one);
    // HueTurns(dy, dx).
    const __m128 ax = _mm_andnot_ps(sign, dx);
    // Spelled out as the comparisons that std::min and std::max make in HueTurns.
    const __m128 lo = Select(_mm_cmplt_ps(ay, ax), ay, ax);
    const __m128 hi = Select(_mm_cmplt_ps(ax, ay), ay, ax);
    // Lanes with hi = 0 divide 0 by 0; the mask clears their NaN to 0, as the condition in
    // HueTurns does.
    const __m128 t = _mm_and_ps(_mm_cmpgt_ps(hi, zero), _mm_div_ps(lo, hi));
    const __m128 t2 = _mm_mul_ps(t, t);
    __m128 a = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(-0.0464964749f), t2), _mm_set1_ps(0.15931422f));
    a = _mm_sub_ps(_mm_mul_ps(a, t2), _mm_set1_ps(0.327622764f));
    a = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(a, t2), t), t);
    a = Select(_mm_cmpgt_ps(ay, ax), _mm_sub_ps(_mm_set1_ps(1.57079637f), a), a);
    a = Select(_mm_cmplt_ps(dx, zero), _mm_sub_ps(_mm_set1_ps(3.14159274f), a), a);
    if (below) a = _mm_xor_ps(a, sign);
    __m128 turns = _mm_div_ps(a, _mm_set1_ps(6.28318548f));
    turns = Select(_mm_cmplt_ps(turns, zero), _mm_add_ps(turns, one), turns);
    // Hsv(turns, s): h is never negative, so its floor is its truncation.
    const __m128 h = _mm_mul_ps(turns, _mm_set1_ps(6.0f));
    const __m128i whole = _mm_cvttps_epi32(h);
    const __m128 f = _mm_sub_ps(h, _mm_cvtepi32_ps(whole));
    // whole is 0 ... 6; sector 6 is sector 0.
    const __m128i sector = _mm_sub_epi32(
        whole, _mm_and_si128(_mm_cmpeq_epi32(whole, _mm_set1_epi32(6)), _mm_set1_epi32(6)));
    const __m128 p = _mm_sub_ps(one, s);
    const __m128 q = _mm_sub_ps(one, _mm_mul_ps(s, f));
    // This is Hsv's t, under another name because t is the ratio here.
    const __m128 u = _mm_sub_ps(one, _mm_mul_ps(s, _mm_sub_ps(one, f)));
    auto is = [&sector](int k) {
      return _mm_castsi128_ps(_mm_cmpeq_epi32(sector, _mm_set1_epi32(k)));
    };
    const __m128 s0 = is(0), s1 = is(1), s2 = is(2), s3 = is(3), s4 = is(4);
    // Sector 5 (the default): 1, p, q.
    __m128 r = Select(s1, q, Select(_mm_or_ps(s2, s3), p, Select(s4, u, one)));
    // Each nest ends in the value of the sectors not named: green is p in sectors 4 and 5, and
    // blue below is q in sector 5.
    __m128 g = Select(s0, u, Select(_mm_or_ps(s1, s2), one, Select(s3, q, p)));
    __m128 b = Select(_mm_or_ps(s0, s1), p, Select(s2, u, Select(_mm_or_ps(s3, s4), one, q)));
    const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    // The aligned store needs addresses divisible by 16. Each inner array is 16 bytes long, so
    // aligning the first aligns all three.
    alignas(16) int32_t rgb[3][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(rgb[0]),
                    _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(r, scale), half)));
    _mm_store_si128(reinterpret_cast<__m128i*>(rgb[1]),
                    _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(g, scale), half)));
    _mm_store_si128(reinterpret_cast<__m128i*>(rgb[2]),
                    _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(b, scale), half)));
    // Interleaves the three channel arrays into pixels byte by byte, which writes exactly 12 bytes
    // and never touches the pixel after the group.
    for (int k = 0; k < 4; ++k) {
      uint8_t* out = row + 3 * static_cast<size_t>(x + k);
      out[0] = static_cast<uint8_t>(rgb[0][k]);
      out[1] = static_cast<uint8_t>(rgb[1][k]);
      out[2] = static_cast<uint8_t>(rgb[2][k]);
    }
  }
#endif
  // x now stands at the first pixel not yet drawn.
  HueWheelRunPlain(dy, cx, inverse, x, x1, row);
}

// Ramps do not change from row to row within their region, so one row of each is rendered here and
// RenderRow copies it. Afterwards this buffer is just read, which lets RenderRows run on several
// threads at once.
TestChart::TestChart(int width, int height)
    : RowSource(width, height, 3, "test chart"), rampRows_(static_cast<size_t>(width) * 3 * 8) {
  for (int region = 0; region < 8; ++region) {
    RenderRamp(region, rampRows_.data() + static_cast<size_t>(width) * 3 * region);
  }
}

void TestChart::RenderRamp(int region, uint8_t* row) const {
  const int w = width();
  std::memset(row, 255, static_cast<size_t>(w) * 3);
  // The margin is a fortieth of the width, at least one pixel: 25 for a width of 1000. RenderRow
  // computes the same values, and the two must agree for the ramps to line up with the regions
  // below them.
  const int margin = std::max(1, w / 40);
  const int left = margin, right = w - margin, span = std::max(1, right - left);
  if (region == 0) {  // continuous gray ramp, white to black
    for (int x = left; x < right; ++x) {
      // Dividing by span - 1 makes the last pixel fully black: with a span of 100 the last t is 99
      // of 99. The fallback to 1 avoids a division by zero on a span of one pixel.
      const uint8_t g = Lerp(255, 0, x - left, span - 1 > 0 ? span - 1 : 1);
      Fill(row, x, x + 1, {g, g, g});
    }
  } else if (region == 1) {  // eleven gray steps, 0 ... 100 % ink
    for (int s = 0; s < 11; ++s) {
      const uint8_t g = Lerp(255, 0, s, 10);
      // One step's end and the next one's start come from the same expression, so the steps meet
      // without gap or overlap even if 11 does not divide the span: a span of 100 puts the edges
      // at 0, 9, 18, 27 and so on up to 100.
      Fill(row, left + span * s / 11, left + span * (s + 1) / 11, {g, g, g});
    }
  } else {  // colour ramps: white to the colour to black
    const Rgb c = kRampColors[region - 2];
    const int half = std::max(1, span / 2);
    for (int x = left; x < right; ++x) {
      const int t = x - left;
      Rgb p;
      if (t < half) {
        p = {Lerp(255, c.r, t, half), Lerp(255, c.g, t, half), Lerp(255, c.b, t, half)};
      } else {
        // An odd span ends in pure black: for 101, half is 50 and the last t of 100 gives u = 50.
        // An even span stops one step short: for 100 the last u is 49, which leaves a channel of
        // 255 at 5.
        const int u = std::min(t - half, half);
        p = {Lerp(c.r, 0, u, half), Lerp(c.g, 0, u, half), Lerp(c.b, 0, u, half)};
      }
      Fill(row, x, x + 1, p);
    }
  }
}

// The sequential way in: next_ holds the row to deliver next. A request past the end is refused
// before any row is drawn and leaves next_ as it was.
bool TestChart::ReadRows(uint8_t* rows, int count) {
  if (next_ + count > height()) return Fail("test chart: read past the last row");
  RenderRows(next_, count, rows);
  next_ += count;
  return true;
}

// Touches no position or other changing state, so the same row number gives the same bytes in any
// order of calls, and next_ does not move.
void TestChart::RenderRows(int firstRow, int count, uint8_t* rows) const {
  for (int i = 0; i < count; ++i) {
    RenderRow(firstRow + i, rows + static_cast<size_t>(width()) * 3 * static_cast<size_t>(i));
  }
}

void TestChart::RenderRow(int y, uint8_t* row) const {
  const int w = width(), h = height();
  const int margin = std::max(1, w / 40);
  const int left = margin, right = w - margin, span = std::max(1, right - left);
  // Vertical position in thousandths of the page.
  const int v = static_cast<int>(static_cast<int64_t>(y) * 1000 / h);
  // Converts thousandths back to a pixel row, rounding down, so it can differ by a row from the
  // choice made with v. At a height of 99, top(790) is 78, yet row 78 has v = 787 and still
  // belongs to the region that ends at 790.
  auto top = [h](int thousandths) {
    return static_cast<int>(static_cast<int64_t>(h) * thousandths / 1000);
  };

  // Ramp rows are copied whole; every other row starts as paper.
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  int ramp = -1;
  if (v >= 30 && v < 100) {
    ramp = 0;
  } else if (v >= 110 && v < 160) {
    ramp = 1;
  } else if (v >= 170 && v < 410 && (v - 170) % 40 < 36) {
    // Each colour has 40 thousandths, 36 of ramp and 4 of paper: v = 250 gives ramp 4, while v =
    // 247 has remainder 37 and stays white.
    ramp = 2 + (v - 170) / 40;
  }
  if (ramp >= 0) {
    std::memcpy(row, rampRows_.data() + rowBytes * static_cast<size_t>(ramp), rowBytes);
    return;
  }
  std::memset(row, 255, rowBytes);
  if (v >= 430 && v < 790) {
    // Hue wheel: hue by angle, saturation by radius.
    const int y0 = top(430), y1 = top(790);
    // The wheel must fit both the height of its region and two fifths of the page width.
    const float radius = std::min((y1 - y0) / 2.0f, w * 0.2f);
    const float cx = left + radius, cy = (y0 + y1) / 2.0f;
    const float dy = y + 0.5f - cy;
    // Rows that miss the circle are skipped, which keeps the square root real and also rules out a
    // radius of 0 before it is inverted.
    if (std::fabs(dy) < radius) {
      const float half = std::sqrt(radius * radius - dy * dy);
      // Picks the pixels whose centres lie inside the chord: with cx = 100 and half = 20, x0 is 80
      // and x1 is 120, so the centres run from 80.5 to 119.5.
      const int x0 = static_cast<int>(std::ceil(cx - half - 0.5f));
      const int x1 = std::min(w, static_cast<int>(std::floor(cx + half - 0.5f)) + 1);
      HueWheelRun(dy, cx, 1.0f / radius, std::max(0, x0), x1, row);
    }
    // Between wheel and skin tones a smooth landscape: sky fading to haze
    // above, a meadow darkening toward the front below.
    const int lx0 = static_cast<int>(cx + radius) + margin, lx1 = left + span * 47 / 100 - margin;
    // On pages where the wheel leaves no room, the landscape is dropped.
    if (lx1 > lx0) {
      // Both gradients are scaled to the full height, not to their own part, so neither reaches
      // its end colour. With a range of 100 the sky's red goes from 110 to 178 at row 59, the last
      // above the horizon.
      const int dyl = y - y0, horizon = (y1 - y0) * 3 / 5, range = std::max(1, y1 - y0);
      for (int x = lx0; x < lx1; ++x) {
        const int t = x - lx0, tw = std::max(1, lx1 - lx0);
        Rgb p;
        if (dyl < horizon) {
          p = {Lerp(110, 225, dyl, range), Lerp(160, 235, dyl, range), Lerp(225, 245, dyl, range)};
        } else {
          const int u = dyl - horizon;
          // The meadow also varies across: its red starts at 120 on the left and nears 160 on the
          // right.
          p = {Lerp(120 + 40 * t / tw, 50, u, range), Lerp(170, 95, u, range),
               Lerp(60, 30, u, range)};
        }
        Fill(row, x, x + 1, p);
      }
    }
    // Skin tones, two columns of four.
    // Rows are picked by thousandths of the page, bounds by whole pixels: clamp.
    const int s = std::min(3, (y - y0) * 4 / std::max(1, y1 - y0));
    const int sx0 = left + span * 47 / 100, sx1 = left + span * 72 / 100;
    const int inRow = (y - y0) - s * (y1 - y0) / 4;
    // Nine tenths of each cell are coloured and the rest stays paper: a region 400 rows high has
    // cells of 100 rows, 90 of them coloured.
    if (inRow < (y1 - y0) / 4 * 9 / 10) {
      const int mid = (sx0 + sx1) / 2;
      Fill(row, sx0, mid - margin / 4, kSkin[2 * s]);
      Fill(row, mid + margin / 4, sx1, kSkin[2 * s + 1]);
    }
    // Solid patches, three by three.
    const int p = std::min(2, (y - y0) * 3 / std::max(1, y1 - y0));
    const int px0 = left + span * 75 / 100;
    const int cell = (right - px0) / 3;
    const int inCell = (y - y0) - p * (y1 - y0) / 3;
    if (inCell < (y1 - y0) / 3 * 9 / 10) {
      for (int c = 0; c < 3; ++c) {
        // The gap between columns is taken from the right end of each cell.
        Fill(row, px0 + c * cell, px0 + (c + 1) * cell - margin / 4, kSolids[3 * p + c]);
      }
      if (p == 2) {  // the white patch gets a hairline frame so that it shows
        const int fx0 = px0 + 2 * cell, fx1 = px0 + 3 * cell - margin / 4;
        // The first and last coloured rows get a full line, the rows between just the two end
        // pixels. With 90 coloured rows the full lines are at inCell 0 and 89.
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
    // x runs on through all four widths, four lines of each. The pitch is 3 * width + 2, so lines
    // of 2 pixels have 6 white ones between them. The limit at a third of the area cuts off what
    // does not fit.
    for (int width = 1, x = left; width <= 4 && x < left + third; ++width) {
      for (int k = 0; k < 4 && x < left + third; ++k, x += 3 * width + 2) {
        Fill(row, x, std::min(x + width, left + third), {0, 0, 0});
      }
      x += 4;
    }
    const int period = 6;
    // A line starts every 12 rows, and its thickness cycles through 1 to 4 rows: at dy = 24 the
    // third line begins, 3 rows thick.
    if ((dy % (2 * period)) < 1 + (dy / (2 * period)) % 4) {
      Fill(row, left + third + margin / 2, left + 2 * third, {0, 0, 0});
    }
    for (int x = left + 2 * third + margin / 2; x < linesRight; ++x) {
      // The pattern depends on x + dy, so it moves one pixel left per row: diagonals 2 pixels
      // wide, repeating every 9.
      if (((x + dy) % 9) < 2) Fill(row, x, x + 1, {0, 0, 255});
    }
    // Text-like strokes at four sizes, each size broken between words into
    // as many lines as the room to the right edge needs.
    const int textLeft = left + span * 48 / 100;
    const int length = static_cast<int>(sizeof kText) - 1;
    // Carried on from one size to the next. Since each row is rendered alone, the line layout is
    // worked out anew from the top for every row.
    int lineTop = 0;
    for (int scale = 1; scale <= 4; ++scale) {
      // A character takes 6 * scale pixels including its gap, and the last needs no gap, hence the
      // added scale: at scale 1, 59 pixels hold (59 + 1) / 6 = 10 characters.
      const int fit = (right - textLeft + scale) / (6 * scale);  // characters per line
      // If not one character fits at this size, none will at the larger ones.
      if (fit < 1) break;
      // Stops once a line would start below the current row, as later lines cannot touch it. A
      // line advances 10 units: 7 of glyph and 3 of space.
      for (int first = 0; first < length && lineTop <= dy; lineTop += 10 * scale) {
        int last = std::min(length, first + fit);
        if (last < length && kText[last] != ' ') {
          int space = last;
          while (space > first && kText[space] != ' ') --space;
          if (space > first) last = space;  // else a word longer than the line is split
        }
        // Each glyph row covers scale pixel rows: at scale 3, the pixel row 10 below the line's
        // top shows glyph row 3.
        const int gy = (dy - lineTop) / scale;
        if (dy >= lineTop && gy < 7) {
          for (int index = first; index < last; ++index) {
            const char* glyph = GlyphRows(kText[index]);
            if (glyph == nullptr) continue;
            const int glyphLeft = textLeft + (index - first) * 6 * scale;
            for (int column = 0; column < 5; ++column) {
              if (glyph[gy * 5 + column] != '#') continue;
              const int x0 = glyphLeft + column * scale;
              Fill(row, x0, std::min(right, x0 + scale), {0, 0, 0});
            }
          }
        }
        // The spaces at the break are dropped, so the next line starts with a word. last is
        // greater than first here, so each pass consumes text and the loop ends.
        first = last;
        while (first < length && kText[first] == ' ') ++first;
      }
    }
  }
}

}  // namespace dotprint
