// Halftone jobs for tests.
#include "tests/halftone/halftonefixture.h"

#include "databasewriter.h"
#include "tests/support/fixtures.h"

namespace halftonetest {

// Builds the sample curve and matrix and the database of a halftone job. The constructor prepares
// the settings and the curve set, AddDitherComponent fills a component record and appends the
// table it names, and Write stores whatever the public members hold at that moment, so edits must
// come before it.
std::vector<uint16_t> LinearCurve() {
  std::vector<uint16_t> curve(256);
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint16_t>(16 * i);
  return curve;
}

std::vector<uint8_t> LinearCurveSet(int count) {
  return dbwriter::ToneCurveSet(std::vector<std::vector<uint16_t>>(count, LinearCurve()));
}

std::vector<uint16_t> SampleThresholds() {
  std::vector<uint16_t> t(64);
  // Runs from 8 to 4040. The added 8 keeps thresholds off the multiples of 16 that LinearCurve
  // yields, so no threshold equals a curve value.
  for (int i = 0; i < 64; ++i) t[i] = static_cast<uint16_t>(16 * (4 * i) + 8);
  return t;
}

HalftoneJob::HalftoneJob() {
  settings = testsupport::MakeSettings(dir_.path(), "halftone.db");
  settings.resolutionA = settings.resolutionB = settings.resolutionC = settings.resolutionD = 360;
  settings.lineWrapEnable = 1;
  settings.maxLinePixels = 1000;
  tables.emplace_back(kCurveSetId, LinearCurveSet(8));
}

void HalftoneJob::AddDitherComponent(int i, uint32_t outputBits, uint32_t methodCode,
                                     const std::vector<uint8_t>& matrix) {
  // Ids 200 to 207 stay clear of the curve set's id 100.
  const uint32_t id = 200 + static_cast<uint32_t>(i);
  components[i].outputBits = outputBits;
  components[i].levels = 2;
  components[i].methodCode = methodCode;
  components[i].tableId = id;
  tables.emplace_back(
      id, matrix.empty() ? dbwriter::DitherMatrixContainer(8, 8, 1, SampleThresholds()) : matrix);
}

void HalftoneJob::Write() {
  dbwriter::ParamSetRecord record = testsupport::RecordFor(1, settings);
  record.halftoneTableId = halftoneTableId;
  record.components = components;
  dbwriter::DatabaseWriter db = testsupport::DatabaseWithTable(settings.modelId, 1, {record});
  for (const auto& [id, bytes] : tables) db.Add(dbwriter::kKeyHalftone, id, bytes);
  db.WriteFile(dir_.File("halftone.db"));
}

}  // namespace halftonetest
