// One plane halftoned by a parameter set of the database through the halftone
// library, as a host prints it: every halftoned component gets the same
// plane, line by line, and the dots come back as ink amounts per pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jobsettings.h"
#include "paramsetcatalog.h"
#include "qualityplane.h"

namespace htquality {

struct ComponentDots {
  int component = 0;
  uint32_t methodCode = 0;
  int outputBits = 0;
  int levels = 0;      // output levels the method quantises to (a double-width pair: 2 or 3)
  Plane dots;          // the ink amount each pixel's code stands for
  int partner = -1;    // >= 0: the two inks of a pair kept apart, `component` and this one
  bool alone = false;  // a member of such a pair halftoned with its partner at no ink
};

// `inputs[c]` holds component c's width x height ink levels (0 = no ink);
// components without a plane of their own get `inputs[8]`. False with
// *error naming the failing call and its status.
bool HalftoneWithLibrary(const JobSettings& settings, const dotprint::CatalogSet& set,
                         const std::vector<std::vector<uint8_t>>& inputs, int width, int height,
                         std::vector<ComponentDots>* out, std::string* error);

}  // namespace htquality
