// Ink coverage of a component's dot rows: each code counted as the ink
// amount the method that made it assumes (DotCoverage), so that the summary
// and the preview agree with the error the method diffused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "previewrenderer.h"

namespace dotprint {

class InkCoverage {
 public:
  InkCoverage(const PreviewInk& ink, int width);
  // Sum of the amounts of one packed row of `width` dots.
  double RowSum(const uint8_t* row) const;
  // Percent of the full ink amount over `rows` rows whose sums add up to `sum`.
  double Percent(double sum, int rows) const;

 private:
  PreviewInk ink_;
  int width_;
  size_t wholeBytes_;
  int tailDots_;
  std::array<double, 256> byteSum_{};  // amounts of the dots of one whole byte
  // Every code counts as a whole number of dots: rows are counted in
  // integers (exact, so in any order), 1-bit rows by population count.
  bool wholeDots_ = false;
  bool popcount_ = false;
  std::array<uint8_t, 256> byteCount_{};
};

}  // namespace dotprint
