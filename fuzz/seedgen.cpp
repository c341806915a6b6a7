// Writes the seed corpora: small databases and tables built with the test
// database writer, each followed by the trailer that asks the harness for
// the settings the database was built for.
// Usage: fuzz_seeds <corpus directory>   (writes <dir>/<target>/seed-*)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "colortables.h"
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

// Appends the operation block and the trailer of the library harnesses:
// settings, then the harness's own leading values.
Bytes LibraryInput(Bytes database, const fuzzing::FuzzInputWriter& operations,
                   const fuzzing::FuzzInputWriter& trailer) {
  const Bytes block = operations.OperationBlock();
  database.insert(database.end(), block.begin(), block.end());
  return Join(std::move(database), trailer);
}

// A colour database for `settings`: matching table `matchingId`, ink table
// with `inkChannels` channels, search data when the format word asks for it.
struct ColorSeed {
  const char* name;
  uint32_t formatWord;
  int inkChannels;  // 0: no ink table (black-only jobs)
  dbwriter::ColorTableHeader matchingHeader;
  dbwriter::ColorTableHeader inkHeader;
  int16_t adjustMode;
  int16_t matchingMethod;
  int16_t rgbOutput;
  uint32_t outputComponents;
};

Bytes ColorDatabase(const ColorSeed& seed, const JobSettings& settings) {
  dbwriter::ParamSetRecord record = SeedRecord(dbwriter::FormatKind(seed.formatWord), settings);
  record.lutIdDefault = 10;
  record.lutIdMethod2 = 11;
  record.lutIdMethod3 = 10;
  record.inkLutId = 20;
  for (uint32_t i = 0; i < 8; ++i) {
    record.components[i] = {};
    if (i < seed.outputComponents) record.components[i] = {1, 2, 1, 30 + i, 1, 0};
  }
  dbwriter::DatabaseWriter db;
  db.Add(dbwriter::kKeyParamSet, 1001, dbwriter::BuildParamSetTable(seed.formatWord, {record}));

  const std::vector<uint8_t> three = {0, 128, 255};
  const auto levelsOf = [&](dbwriter::ColorTableHeader header) {
    return header == dbwriter::ColorTableHeader::kNone ||
                   header == dbwriter::ColorTableHeader::kForm0
               ? dbwriter::DefaultGridLevels()
               : three;
  };
  dbwriter::ColorTableSpec matching;
  matching.header = seed.matchingHeader;
  const std::vector<uint8_t> matchingLevels = levelsOf(seed.matchingHeader);
  if (seed.matchingHeader == dbwriter::ColorTableHeader::kForm1) matching.levels = three;
  if (seed.matchingHeader == dbwriter::ColorTableHeader::kForm2) {
    matching.levelLists.assign(5, three);
  }
  matching.planarGrid = dbwriter::IdentityMatchingGrid(matchingLevels);
  dbwriter::AddColorTable(db, 10, dbwriter::EncodeColorTable(matching));
  dbwriter::AddColorTable(db, 11, dbwriter::EncodeColorTable(matching));

  if (seed.inkChannels > 0) {
    dbwriter::ColorTableSpec ink;
    ink.header = seed.inkHeader;
    const std::vector<uint8_t> inkLevels = levelsOf(seed.inkHeader);
    if (seed.inkHeader == dbwriter::ColorTableHeader::kForm1) ink.levels = three;
    ink.planarGrid =
        dbwriter::PlanarGrid(static_cast<uint32_t>(seed.inkChannels), inkLevels,
                             [](uint32_t channel, uint8_t l0, uint8_t l1, uint8_t l2) {
                               const uint8_t rgb[3] = {l0, l1, l2};
                               return static_cast<uint8_t>(
                                   channel < 3 ? 255 - rgb[channel] : 255 - std::max({l0, l1, l2}));
                             });
    dbwriter::AddColorTable(db, 20, dbwriter::EncodeColorTable(ink));
  }
  dbwriter::SearchDataSpec search;
  search.name0 = "Search zero";
  search.name1 = "Search one";
  search.name2 = "Search two";
  search.searchWord0 = 0x01020304;
  search.searchWord1 = 0x05060708;
  search.tag = {'S', 'R', 'C', 'H'};
  for (const uint16_t id : {dbwriter::kSearchDataDefaultId, dbwriter::kSearchDataMethod2Id,
                            dbwriter::kSearchDataMethod3Id}) {
    dbwriter::AddColorTable(db, id, dbwriter::EncodeSearchData(search));
  }
  return db.Build();
}

constexpr ColorSeed kColorSeeds[] = {
    // name          format      ink  matching header                      ink header
    {"cmyk", 0x00030001, 4, dbwriter::ColorTableHeader::kNone, dbwriter::ColorTableHeader::kNone, 1,
     2, 0, 4},
    {"cmyk-form1", 0x00070001, 4, dbwriter::ColorTableHeader::kForm1,
     dbwriter::ColorTableHeader::kForm1, 0, 0, 0, 4},
    {"form2-method3", 0x00020002, 4, dbwriter::ColorTableHeader::kForm2,
     dbwriter::ColorTableHeader::kForm0, 2, 3, 0, 4},
    {"ink6", 0x00000001, 6, dbwriter::ColorTableHeader::kNone, dbwriter::ColorTableHeader::kNone, 0,
     0, 0, 6},
    {"ink7-search", 0x00060002, 7, dbwriter::ColorTableHeader::kNone,
     dbwriter::ColorTableHeader::kForm1, 1, 1, 0, 7},
    {"black-only", 0x00000001, 0, dbwriter::ColorTableHeader::kNone,
     dbwriter::ColorTableHeader::kNone, 0, 0, 0, 1},
    {"rgb-output", 0x00030001, 4, dbwriter::ColorTableHeader::kForm0,
     dbwriter::ColorTableHeader::kNone, 1, 0, 1, 4},
};

void ColorSeeds(const fs::path& dir) {
  for (const ColorSeed& seed : kColorSeeds) {
    JobSettings settings = SeedSettings();
    settings.adjustMode = seed.adjustMode;
    settings.matchingMethod = seed.matchingMethod;
    settings.rgbOutput = seed.rgbOutput;
    settings.inputGamma = 18;
    settings.brightness = 3;
    settings.balanceC = 2;
    settings.balanceK = -2;
    const Bytes database = ColorDatabase(seed, settings);

    fuzzing::FuzzInputWriter operations;
    // Correction: 320 source bytes, format index 3 (RGB24), run 12 / 1 / 1,
    // pixel type index 0 (2) with a colour; then the black-dot planes and run.
    for (uint32_t i = 0; i < 320; ++i) operations.U8(static_cast<uint8_t>(i * 37));
    operations.Range(0, 3);
    operations.Range(0, 12);
    operations.Range(0, 1);
    operations.Range(0, 1);
    operations.Range(0, 0);
    operations.U32(0x00804020);
    for (uint32_t i = 0; i < 24; ++i) operations.U8(static_cast<uint8_t>(0xA5 ^ i));
    operations.Range(0, 20);
    operations.Range(0, 3);
    operations.Range(0, 1);
    fuzzing::FuzzInputWriter trailer;
    trailer.Settings(settings);
    trailer.U8(0x1F);  // every operation
    trailer.U16(4);    // a new brightness: the reset rebuilds
    Save(dir, "colordb", seed.name, LibraryInput(database, operations, trailer));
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
  ColorSeeds(dir);
  return 0;
}
