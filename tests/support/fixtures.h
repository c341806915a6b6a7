// Settings and small databases for tests: a JobSettings naming a database in
// a directory, and a one-model database built from parameter set records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "databasewriter.h"
#include "jobsettings.h"
#include "paramsettable.h"

namespace testsupport {

// Zeroed settings for `modelId` naming `fileName` in `directory`
// (directory may be empty: no directory). selectorE starts at 127 ("none").
JobSettings MakeSettings(const std::string& directory, const std::string& fileName,
                         int16_t modelId = 1);

// A record whose identifier is the one `settings` selects for `kind`.
dbwriter::ParamSetRecord RecordFor(int kind, const JobSettings& settings);

// A database holding one parameter set table for `modelId` with `records`.
dbwriter::DatabaseWriter DatabaseWithTable(int16_t modelId, uint32_t formatWord,
                                           const std::vector<dbwriter::ParamSetRecord>& records);

}  // namespace testsupport
