// Where each patch of a chart lies: the boxes of the chart recognition file
// (.cht) that the chart layout tool writes with -s, one "X" box per patch
// for the single-patch layouts (-i SS), in millimetres on the page.
#pragma once

#include <map>
#include <string>

namespace simprinter {

struct PatchBox {
  double x = 0, y = 0, width = 0, height = 0;  // mm from the page's top left corner
};

// Patch boxes by location label ("A1"). False with *error naming the file,
// the line and the fault.
bool ReadChartLayout(const std::string& path, std::map<std::string, PatchBox>* boxes,
                     std::string* error);

}  // namespace simprinter
