// Halftone jobs for tests: a database in a fresh directory holding one
// parameter set (kind 1) and the halftone tables it names, and the settings
// that select it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "halftonetables.h"
#include "jobsettings.h"
#include "paramsettable.h"
#include "tests/support/tempdir.h"

namespace halftonetest {

inline constexpr int32_t kCurveSetId = 100;

// C[i] = 16 i: ink amount j maps back to level j / 16.
std::vector<uint16_t> LinearCurve();
// The same curve for `count` components.
std::vector<uint8_t> LinearCurveSet(int count);
// A 64-entry matrix in sixteenths, entries 16 * (8 r + c) * 4 + 8.
std::vector<uint16_t> SampleThresholds();

class HalftoneJob {
 public:
  HalftoneJob();

  // The parameter set's components and its tone-curve set id.
  std::array<dbwriter::ComponentRecord, 8> components{};
  int32_t halftoneTableId = kCurveSetId;
  // Halftone tables by id (key 20).
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> tables;
  JobSettings settings;

  // Component i with an ordered dither matrix table (id 200 + i).
  void AddDitherComponent(int i, uint32_t outputBits = 1, uint32_t methodCode = 0,
                          const std::vector<uint8_t>& matrix = {});
  // Writes the database; the settings select its parameter set.
  void Write();
  const std::string& directory() const { return dir_.path(); }

 private:
  testsupport::TempDir dir_;
};

}  // namespace halftonetest
