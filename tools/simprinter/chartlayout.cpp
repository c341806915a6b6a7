#include "chartlayout.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace simprinter {

bool ReadChartLayout(const std::string& path, std::map<std::string, PatchBox>* boxes,
                     std::string* error) {
  std::ifstream file(path);
  if (!file) {
    *error = path + ": cannot open the chart layout";
    return false;
  }
  // The box lines are "X label1 label2 _ _ width height x y xstep ystep";
  // one patch each when label1 is label2. Lines of the other sections
  // (fiducials, lists of expected values) are not boxes.
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty() || w[0] != "X") continue;
    const std::string where = path + " line " + std::to_string(number) + ": ";
    if (w.size() != 11) {
      *error = where + "a box line has 11 fields";
      return false;
    }
    if (w[1] != w[2]) {
      *error = where + "a box of several patches (" + w[1] + " ... " + w[2] +
               "); lay the chart out with one box per patch (-i SS)";
      return false;
    }
    PatchBox box;
    double* values[4] = {&box.width, &box.height, &box.x, &box.y};
    for (int k = 0; k < 4; ++k) {
      std::istringstream number(w[static_cast<size_t>(5 + k)]);
      if (!(number >> *values[k]) || !(number >> std::ws).eof() || !(*values[k] >= 0) ||
          *values[k] > 10000) {
        *error = where + "\"" + w[static_cast<size_t>(5 + k)] + "\" is not a size in mm";
        return false;
      }
    }
    if (!boxes->emplace(w[1], box).second) {
      *error = where + "a second box for " + w[1];
      return false;
    }
  }
  if (boxes->empty()) {
    *error = path + ": no patch boxes";
    return false;
  }
  return true;
}

}  // namespace simprinter
