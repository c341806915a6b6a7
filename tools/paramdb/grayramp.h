// The neutrality and ink check: a gray ramp converted by the colour library
// with every colour set of a database, each ink's level taken through its
// halftone tone curve to a coverage, and the coverages laid on paper in the
// preview's inks (PrintedLinear, with the pairs a set keeps apart) and turned
// into CIELAB; with the total ink of every step.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/paramset.h"
#include "dbdump.h"
#include "inkgen.h"

namespace paramdb {

struct GrayStep {
  int gray = 0;                // input R = G = B
  double l = 0, a = 0, b = 0;  // CIELAB (D65) of the printed step
  double totalInk = 0;         // sum of the inks' coverages, percent
};

struct SetRamp {
  int model = 0;
  uint32_t identifier = 0;
  int outputMode = 0;
  std::vector<GrayStep> steps;
};

struct RampLimits {
  double grayChroma = 3;  // |a*| and |b*| of every step at most this
  double totalInk = 300;  // percent
};

// How the set places its inks' dots relative to each other, for the ramp's
// print: ordered-dither inks that threshold one matrix alike stack their dots
// (the largest such group), those whose selector splits the entries into
// double-width dot pairs as pairs; the joint pairs whose grid prints one dot for
// the two members' summed amount keep their dots apart; every other ink
// falls independently.
DotPlacement PlacementOfSet(const std::vector<FileEntry>& entries, const common::ParamSet& set);

// The joint pairs of the set, primary and secondary, as their tables name them
// (each from the primary's table; whatever grid it uses).
std::vector<std::array<uint32_t, 2>> JointPairsOfSet(const std::vector<FileEntry>& entries,
                                                     const common::ParamSet& set);

// CIELAB (D65) of a linear-light sRGB colour.
std::array<double, 3> LabOfLinear(const std::array<double, 3>& rgb);

// Gray 0, 15, ... 255 through every set of the file at `path` that prints
// colour inks (four, six, seven, or RGB output); black-only and query sets
// are left out. Sets the colour library refuses are left out too (the check
// reports them).
std::vector<SetRamp> GrayRamps(const std::string& path);

// One line per set and limit passed: the worst step and its figures.
std::vector<std::string> RampWarnings(const std::vector<SetRamp>& ramps, const RampLimits& limits);

// The check verb's warnings, with the default limits, on standard output.
void WarnGrayRamps(const std::string& path);

// The limits of a description's "limits" member ({"grayChroma", "totalInk"});
// the defaults where it gives none.
RampLimits LimitsFromDescription(const std::string& jsonText);

}  // namespace paramdb
