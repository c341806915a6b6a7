// What dotprint printed: its summary and one dot plane per ink, each dot as
// the share of the ink's full dot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simprinter {

struct DotPlane {
  std::string ink;  // dotprint's ink name
  int fullDot = 1;  // the dot value of a full dot
  int width = 0, height = 0;
  std::vector<uint8_t> dots;  // one dot value per pixel, row by row

  // Mean share of the full dot over the pixels x0 <= x < x1, y0 <= y < y1.
  double Coverage(int x0, int y0, int x1, int y1) const;
};

// Reads DIR/summary.json and the planes it lists (found in DIR). False with
// *error naming the file and the fault.
bool ReadDotPlanes(const std::string& dir, std::vector<DotPlane>* planes, std::string* error);

}  // namespace simprinter
