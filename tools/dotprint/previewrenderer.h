// Simulated print: the dots of every ink laid on white paper in the ink's
// colour (subtractive, in linear light) and reduced by box averaging to a
// screen-sized picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pngwriter.h"

namespace dotprint {

struct PreviewInk {
  int bits;                  // bits per dot value: 1, 2, 4 or 8
  PaletteEntry color;        // the ink at full coverage
  bool twoDots = false;      // double width: the 2 bits are two half-width dots
  int fullValue = 0;         // dot value of a full dot (levels - 1); 0 = 2^bits - 1
  bool leftDotFull = false;  // double width, flags bit 0: the left dot alone is a full level
};

// Fraction of a pixel's ink that dot value v stands for, as the method that
// made it counts it. A component with fewer output levels than its bits hold
// prints a full dot at fullValue, not at 2^bits - 1; the levels between are
// the methods' own (with 3 levels the middle one is 128 of 255). In double width a pair
// is two half dots, except for the methods told by bit 0 of the component's
// flags to print a full level as the left dot alone (code 2).
float DotCoverage(int v, int bits, bool twoDots, int fullValue = 0, bool leftDotFull = false);

// The full-dot value of a component with `levels` output levels in `bits` bits
// (0 when the levels do not shorten the range).
int FullDotValue(int bits, uint32_t levels, bool twoDots);

class PreviewRenderer {
 public:
  // The factor that averages the dots to what a reader sees of the print:
  // kViewingPpi preview pixels per inch, where single dots are no longer told apart.
  static constexpr int kViewingPpi = 150;
  static int ViewingFactor(int dpi);

  // `factor` device pixels in each direction make one preview pixel.
  PreviewRenderer(int deviceWidth, int deviceHeight, int factor, std::vector<PreviewInk> inks);

  int width() const { return width_; }
  int height() const { return height_; }
  int factor() const { return factor_; }

  // One preview row (width * 3 bytes, sRGB) from `rows` (<= factor) device
  // rows: ink i's first packed row at dots[i], the next `strides[i]` bytes on.
  void RenderRow(const uint8_t* const* dots, const size_t* strides, int rows, uint8_t* out) const;

  // The reduction factor that brings `deviceWidth` to at most `maxWidth` columns.
  static int FactorFor(int deviceWidth, int maxWidth);

 private:
  int deviceWidth_;
  int width_;
  int height_;
  int factor_;
  std::vector<PreviewInk> inks_;
  // Combined dot values of all inks index one table of linear reflectances
  // when they fit in 12 bits; otherwise each ink multiplies its own factor.
  bool combined_;
  std::vector<float> combinedTable_;  // 4 floats per combination: red, green, blue, unused
  // Per ink, the dot values of each packed byte already shifted to the ink's
  // place in the combined index: 8 / bits entries per byte.
  std::vector<std::vector<uint16_t>> spread_;
  std::vector<float> inkFactors_;  // per ink: 16 values x 3 floats
  std::vector<uint8_t> toSrgb_;    // linear 0 ... 4095 -> sRGB byte
};

// sRGB byte to linear light and back.
float SrgbToLinear(uint8_t v);
uint8_t LinearToSrgb(float v);

}  // namespace dotprint
