// Parameter set selection on a fuzzed table held in memory: format word,
// record count and length, identifiers and the three body decoders.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/paramset.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/fuzzsettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  JobSettings settings = fuzzing::BaseSettings(fuzzing::kScratchName, nullptr);
  fuzzing::ConsumeSettings(input, &settings);
  // An exact copy, so any read past the table's end is out of bounds.
  const std::vector<uint8_t> table(input.rest(), input.rest() + input.restSize());

  common::ParamSet set;
  std::memset(&set, 0xA5, sizeof set);
  const common::Status status =
      common::SelectFromTable(table.data(), static_cast<uint32_t>(table.size()), settings, &set);
  FUZZ_CHECK(status == common::kOk || status == common::ERR_INVALID ||
             status == common::ERR_FILEIO);
  if (status != common::kOk) return 0;
  const int16_t kind =
      common::FormatKindOfWord(static_cast<uint32_t>(table[0] | table[1] << 8 | table[2] << 16) |
                               static_cast<uint32_t>(table[3]) << 24);
  FUZZ_CHECK(kind >= 0 && kind <= 2);
  FUZZ_CHECK(set.halftone.componentCount <= 8);
  for (const common::ComponentEntry& c : set.halftone.components) {
    FUZZ_CHECK(c.flags <= 7 && c.tableId <= 0xFFF && c.methodCode <= 0x1FF && c.selector <= 15);
  }
  fuzzing::TouchBytes(&set, sizeof set);
  return 0;
}
