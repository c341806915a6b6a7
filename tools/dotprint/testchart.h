// The built-in test chart: gray and colour ramps, a hue wheel, skin tones,
// solid patches, fine lines and text-like strokes, at any size. Every row is a
// function of its number, so bands can be rendered by several threads.
#pragma once

#include <vector>

#include "rowsource.h"

namespace dotprint {

class TestChart final : public RowSource {
 public:
  TestChart(int width, int height);

  bool ReadRows(uint8_t* rows, int count) override;
  bool CanRenderRows() const override { return true; }
  void RenderRows(int firstRow, int count, uint8_t* rows) const override;

 private:
  void RenderRow(int y, uint8_t* row) const;
  // Rows that repeat all the way down their region, rendered once: the gray
  // ramp, the gray steps and the six colour ramps.
  void RenderRamp(int region, uint8_t* row) const;
  std::vector<uint8_t> rampRows_;
  int next_ = 0;
};

// Pixels x0 ... x1 - 1 of one row of the hue wheel (centre column cx, the
// row dy below the centre, 1 / radius), RGB into row[3 * x]: hue by angle,
// saturation by radius. The plain form works pixel by pixel; the other
// takes four at a time with the same float operations, so their bytes agree.
void HueWheelRun(float dy, float cx, float inverse, int x0, int x1, uint8_t* row);
void HueWheelRunPlain(float dy, float cx, float inverse, int x0, int x1, uint8_t* row);

}  // namespace dotprint
