// Database reader and parameter set selection on a fuzzed database file:
// entry lookup by key and sub-key, the format kind and the selected set.
#include <cstdint>
#include <cstring>

#include "common/paramdb.h"
#include "common/paramfile.h"
#include "common/paramset.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/fuzzsettings.h"
#include "fuzz/scratchdatabase.h"

namespace {

// Files larger than this add time, not paths.
constexpr size_t kMaxFileBytes = 1 << 20;

void CheckEntry(uint32_t key, uint16_t subKey, uint32_t swapUnit, uint64_t fileBytes) {
  const fuzzing::ScratchDatabase& scratch = fuzzing::ScratchDatabase::Instance();
  common::ParamFile file;
  FUZZ_CHECK(common::OpenDatabase(&file, scratch.name(), sizeof(fuzzing::kScratchName),
                                  scratch.directory()) == common::kOk);
  common::ParamFileGuard fileGuard(&file);
  common::ParamEntry entry;
  common::InitEntry(&entry, "QVWC", key, subKey, swapUnit);
  const common::Status status = common::LoadEntry(&file, &entry);
  common::EntryGuard entryGuard(&entry);
  FUZZ_CHECK(status == common::kOk || status == common::ERR_FILEIO ||
             status == common::ERR_NOMEMORY);
  if (status != common::kOk) {
    FUZZ_CHECK(entry.data == nullptr);
    return;
  }
  // What was loaded came from the file, so it cannot be larger than the file.
  FUZZ_CHECK(entry.size + uint64_t{4} <= fileBytes);
  FUZZ_CHECK(entry.size == 0 || entry.data != nullptr);
  fuzzing::TouchBytes(entry.data, entry.size);
}

void CheckSelection(const JobSettings& settings) {
  const int16_t kind = common::ReadFormatKind(&settings);
  const int16_t layout = common::LayoutOfKind(kind);
  FUZZ_CHECK(layout == 0 || layout == 1 || layout == common::ERR_INVALID);

  common::ParamSet set;
  std::memset(&set, 0xA5, sizeof set);
  const common::Status status = common::SelectParamSet(&settings, &set);
  FUZZ_CHECK(status == common::kOk || status == common::ERR_INVALID ||
             status == common::ERR_FILEIO || status == common::ERR_NOMEMORY);
  if (status != common::kOk) return;
  // A set is only selected from a table whose kind the reader knows.
  FUZZ_CHECK(kind >= 0 && kind <= 2);
  FUZZ_CHECK(set.halftone.componentCount <= 8);
  for (const common::ComponentEntry& c : set.halftone.components) {
    FUZZ_CHECK(c.flags <= 7 && c.tableId <= 0xFFF && c.methodCode <= 0x1FF && c.selector <= 15);
  }
  FUZZ_CHECK(std::strncmp(set.databaseName, settings.databaseName, sizeof settings.databaseName) ==
             0);
  fuzzing::TouchBytes(&set, sizeof set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  const fuzzing::ScratchDatabase& scratch = fuzzing::ScratchDatabase::Instance();
  JobSettings settings = fuzzing::BaseSettings(scratch.name(), scratch.directory());
  fuzzing::ConsumeSettings(input, &settings);
  const uint16_t subKey = input.U16();
  const uint32_t swapUnit = input.Pick({1u, 2u, 4u});
  if (input.restSize() > kMaxFileBytes) return 0;
  scratch.Write(input.rest(), input.restSize());

  for (const uint32_t key : {common::KEY_PARAMSET, common::KEY_COLOR, common::KEY_HALFTONE}) {
    CheckEntry(key, subKey, swapUnit, input.restSize());
  }
  CheckSelection(settings);
  return 0;
}
