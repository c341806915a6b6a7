// A quality run: test planes halftoned by parameter sets of a database and,
// on the same planes and output levels, by the two reference halftones; the
// figures of each, and crops of every result for the quality page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "jobsettings.h"
#include "paramsetcatalog.h"
#include "qualityplane.h"
#include "tonecurvereader.h"
#include "visualerror.h"

namespace htquality {

// A test plane: ink levels 0 ... 255 (0 = no ink), the same for every
// component, or for a flat patch the level each component's tone curve
// brings nearest to `patchPercent` of full ink.
struct TestPlane {
  std::string name;
  int width = 0, height = 0;
  std::vector<uint8_t> levels;  // empty for a patch
  double patchPercent = -1;     // >= 0: a flat patch
};

TestPlane WedgePlane(int width, int height);
TestPlane PatchPlane(double percent, int size);
// A photograph as the darkness of its luma (Rec. 601), at most maxSide pixels
// on each side (the centre is kept). False with *error when unreadable.
bool PhotoPlane(const std::string& path, int maxSide, TestPlane* plane, std::string* error);

// The level whose curve value lies nearest to `fraction`.
uint8_t LevelFor(const paramdb::CoverageCurve& curve, double fraction);

struct JobUnderTest {
  std::string name;  // "0x0101 ordered dither" ...
  JobSettings settings;
  const dotprint::CatalogSet* set = nullptr;
};

struct Result {
  std::string plane, job;
  int component = -1;  // -1 for the references
  std::string method;  // method name, or "Floyd-Steinberg" / "Bayer 8x8"
  int levels = 2;
  Figures figures;
  Plane dots;        // kept for the page
  int partner = -1;  // >= 0: the pair `component` + `partner` judged together
};

// The joint pairs of `set` (primary, secondary), and those whose grid keeps
// the two members' dots apart.
std::vector<std::array<int, 2>> JointPairs(const std::vector<uint8_t>& database,
                                           const dotprint::CatalogSet& set);
std::vector<std::array<int, 2>> PairsKeptApart(const std::vector<uint8_t>& database,
                                               const dotprint::CatalogSet& set);

// Measures every halftoned component of every job on every plane, each
// followed by the two references on the same target and levels; a joint
// pair that keeps its dots apart also as one ink of three levels, the mean
// of its two members (Result::partner), and each of its members halftoned
// with the partner at no ink (method "..., partner without ink"). The tone
// curves come from `database` (the file's bytes). False with *error.
bool RunQuality(const std::vector<uint8_t>& database, const std::vector<JobUnderTest>& jobs,
                const std::vector<TestPlane>& planes, const Viewing& viewing, int onlyComponent,
                std::vector<Result>* results, std::string* error);

// The quality page: one row per plane, one column per result of that plane,
// each a crop of `crop` x `crop` pixels from the plane's centre drawn as ink
// on paper at 1:1. False with *error when the file cannot be written.
bool WritePage(const std::string& path, const std::vector<Result>& results, int crop,
               std::string* error);

}  // namespace htquality
