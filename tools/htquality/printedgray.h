// Gray patches printed through the whole host pipeline (colour library,
// halftone library) with a parameter set, each patch's dots laid on paper as
// dotprint's preview lays them and averaged in linear light: how neutral the
// print of a gray is, dot overlap between the inks included.
#pragma once

#include <string>
#include <vector>

#include "jobsettings.h"
#include "paramsetcatalog.h"

namespace htquality {

struct PrintedGray {
  int gray = 0;  // input R = G = B
  double l = 0, a = 0, b = 0;
};

// Gray 0, 15, ... 255 as patches of `size` x `size` pixels (the outer eighth
// of each patch left out of the average, where diffusion starts up).
bool PrintGrayPatches(const JobSettings& settings, const dotprint::CatalogSet& set, int size,
                      std::vector<PrintedGray>* out, std::string* error);

}  // namespace htquality
