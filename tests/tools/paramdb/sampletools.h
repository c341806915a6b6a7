// Helpers of the database tool tests: the sample database and its jobs, and
// rebuilding a file with one entry changed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbdump.h"
#include "jobsettings.h"

namespace paramdbtest {

std::vector<uint8_t> SampleDatabase();

struct SampleJob {
  std::string name;
  JobSettings settings;  // databaseName and databaseDir left empty
  bool componentInit = false;
  bool query = false;
};
std::vector<SampleJob> SampleJobs();

// The entry with `key` and the low 16 bits `id` of its sub-key; throws when absent.
const paramdb::FileEntry& EntryOf(const std::vector<paramdb::FileEntry>& entries, uint32_t key,
                                  uint32_t id);

// The tone curve of `component` in halftone table `id` (container or flat
// form): ink amounts 0 ... 4080; throws when the table has none for it.
std::vector<int64_t> ToneCurveOf(const std::vector<paramdb::FileEntry>& entries, uint32_t id,
                                 uint32_t component);

// The file written again with `edit` applied to the data of entry (key, id).
std::vector<uint8_t> WithEntry(const std::vector<uint8_t>& file, uint32_t key, uint32_t id,
                               const std::function<void(std::vector<uint8_t>&)>& edit);

}  // namespace paramdbtest
