// Settings and small databases for tests.
#include "tests/support/fixtures.h"

#include <cstring>

namespace testsupport {

JobSettings MakeSettings(const std::string& directory, const std::string& fileName,
                         int16_t modelId) {
  JobSettings s;
  std::memset(&s, 0, sizeof s);
  s.modelId = modelId;
  std::strncpy(s.databaseName, fileName.c_str(), sizeof s.databaseName - 1);
  s.selectorE = 127;
  // The caller keeps `directory` alive through the string it passed; tests
  // hold the TempDir for the whole test.
  s.databaseDir = directory.empty() ? nullptr : directory.c_str();
  return s;
}

dbwriter::ParamSetRecord RecordFor(int kind, const JobSettings& settings) {
  dbwriter::ParamSetRecord r;
  r.identifier = dbwriter::IdentifierForKind(kind, settings);
  return r;
}

dbwriter::DatabaseWriter DatabaseWithTable(int16_t modelId, uint32_t formatWord,
                                           const std::vector<dbwriter::ParamSetRecord>& records) {
  dbwriter::DatabaseWriter db;
  db.Add(dbwriter::kKeyParamSet, static_cast<uint32_t>(modelId + 1000),
         dbwriter::BuildParamSetTable(formatWord, records));
  return db;
}

}  // namespace testsupport
