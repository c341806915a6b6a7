// Writes the seed corpora: small databases and tables built with the test
// database writer, each followed by the trailer that asks the harness for
// the settings the database was built for.
// Usage: fuzz_seeds <corpus directory>   (writes <dir>/<target>/seed-*)
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "databasewriter.h"
#include "fuzz/fuzzsettings.h"
#include "paramsettable.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Join(Bytes payload, const fuzzing::FuzzInputWriter& trailer) {
  const Bytes tail = trailer.Trailer();
  payload.insert(payload.end(), tail.begin(), tail.end());
  return payload;
}

void Save(const fs::path& dir, const std::string& target, const std::string& name,
          const Bytes& bytes) {
  fs::create_directories(dir / target);
  dbwriter::WriteBytes((dir / target / ("seed-" + name)).string(), bytes);
}

// Settings of the seeds: model 1 and a few selectors set, so identifiers
// are not all zero.
JobSettings SeedSettings() {
  JobSettings s = fuzzing::BaseSettings(fuzzing::kScratchName, nullptr);
  s.modelId = 1;
  s.printMode = 3;
  s.selectorA = 2;
  s.selectorB = 0x25;
  s.selectorC = 1;
  s.maxLinePixels = 64;
  return s;
}

dbwriter::ParamSetRecord SeedRecord(int kind, const JobSettings& settings) {
  dbwriter::ParamSetRecord r;
  r.identifier = dbwriter::IdentifierForKind(kind, settings);
  r.lutIdDefault = 1;
  r.lutIdMethod2 = 2;
  r.lutIdMethod3 = 3;
  r.inkLutId = 4;
  r.halftoneTableId = 5;
  for (uint32_t i = 0; i < 4; ++i) {
    r.components[i] = {1, 2, 1, 10 + i, 1, i};
  }
  r.profileName1 = "Seed profile one";
  r.profileName2 = "Seed profile two";
  r.searchWordA = 0x11223344;
  r.searchWordB = 0x55667788;
  r.profileTag = {'S', 'E', 'E', 'D'};
  return r;
}

// Format words of the three kinds, with the flag bits the colour library reads.
constexpr uint32_t kFormatWords[3] = {0x00000000, 0x00030001, 0x000F0002};

void ParamSeeds(const fs::path& dir) {
  const JobSettings settings = SeedSettings();
  for (int kind = 0; kind < 3; ++kind) {
    dbwriter::ParamSetRecord other = SeedRecord(kind, settings);
    other.identifier ^= 1;  // a record before the wanted one
    const std::vector<dbwriter::ParamSetRecord> records = {other, SeedRecord(kind, settings)};
    const Bytes table = dbwriter::BuildParamSetTable(kFormatWords[kind], records);

    fuzzing::FuzzInputWriter tableTrailer;
    tableTrailer.Settings(settings);
    Save(dir, "paramset", "kind" + std::to_string(kind), Join(table, tableTrailer));

    dbwriter::DatabaseWriter db;
    db.Add(dbwriter::kKeyParamSet, 1001, table);
    db.Add(dbwriter::kKeyColor, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    db.Add(dbwriter::kKeyColor, 0x10002, {9, 10});
    db.Add(dbwriter::kKeyHalftone, 5, {});
    fuzzing::FuzzInputWriter dbTrailer;
    dbTrailer.Settings(settings);
    dbTrailer.U16(1);       // sub-key of the entry reads
    dbTrailer.Range(0, 2);  // swap unit 4
    Save(dir, "paramdb", "kind" + std::to_string(kind), Join(db.Build(), dbTrailer));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const fs::path dir(argv[1]);
  ParamSeeds(dir);
  return 0;
}
