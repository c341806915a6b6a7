// Writes the seed corpora: small databases and tables built with the test
// database writer, each followed by the trailer that asks the harness for
// the settings the database was built for.
// Usage: fuzz_seeds <corpus directory> [<sample database> <sample jobs>]
//   writes <dir>/<target>/seed-*
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "colortables.h"
#include "databasewriter.h"
#include "fuzz/fuzzsettings.h"
#include "halftonetables.h"
#include "nlohmann/json.hpp"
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
  dbwriter::ColorTableContent matching;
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
    dbwriter::ColorTableContent ink;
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
  dbwriter::SearchDataContent search;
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

// The colour harness's operation block: a correction, the black-dot planes and a
// conversion, each on a short run.
fuzzing::FuzzInputWriter ColorOperations() {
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
  // Conversion: input kind direct, source RGB24 (index 3) at its own
  // stride, run 16 / 2 / 1, source bytes, output CMYK32 (index 3) for the
  // bitmap and the pixel call.
  operations.Range(0, 0);
  operations.Range(0, 3);
  operations.Range(0, 0);
  operations.Range(0, 16);
  operations.Range(0, 2);
  operations.Range(0, 1);
  for (uint32_t i = 0; i < 320; ++i) operations.U8(static_cast<uint8_t>(i * 53 + 7));
  operations.Range(0, 3);
  operations.Range(0, 3);
  operations.U32(0x00336699);
  return operations;
}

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

    const fuzzing::FuzzInputWriter operations = ColorOperations();
    fuzzing::FuzzInputWriter trailer;
    trailer.Settings(settings);
    trailer.U8(0x3F);  // every operation
    trailer.U16(4);    // a new brightness: the reset rebuilds
    Save(dir, "colordb", seed.name, LibraryInput(database, operations, trailer));
  }
}

// A halftone database: tone-curve set `toneId` and per component a dither
// matrix, as containers (plain or scrambled) or in the flat forms.
enum class ComponentTable { kMatrix, kNone, kDiffusion };

struct HalftoneSeed {
  const char* name;
  ComponentTable table;
  uint32_t formatWord;
  uint32_t methodCode;
  uint32_t outputBits;
  uint32_t flags;
  uint32_t selector;
  bool scrambled;
  bool flat;
  int16_t printMode;
  int16_t exportMode;
  uint8_t operations;
};

dbwriter::DiffusionTables SeedDiffusionTables() {
  dbwriter::DiffusionTables tables;
  tables.noiseWidth = 8;
  tables.noiseHeight = 8;
  for (int i = 0; i < 64; ++i) tables.noise.push_back(static_cast<int16_t>((i * 23) % 64 - 32));
  for (int t = 0; t < 2; ++t) {
    tables.thresholds[t].assign(256, static_cast<int16_t>(2040 + 64 * t));
    tables.zeroError[t].assign(256, 0);
  }
  return tables;
}

std::vector<uint16_t> LinearCurve() {
  std::vector<uint16_t> curve(256);
  for (uint32_t i = 0; i < 256; ++i) curve[i] = static_cast<uint16_t>(i * 16);
  return curve;
}

// A scattered 8 x 8 matrix of thresholds in sixteenths of a level.
std::vector<uint16_t> Matrix(int32_t width) {
  // width x 8 entries spread over 0 ... 4080
  std::vector<uint16_t> m(static_cast<size_t>(width) * 8);
  for (size_t i = 0; i < m.size(); ++i)
    m[i] = static_cast<uint16_t>((i * 37 % m.size()) * 4080 / m.size());
  return m;
}

Bytes HalftoneDatabase(const HalftoneSeed& seed, const JobSettings& settings) {
  dbwriter::ParamSetRecord record = SeedRecord(dbwriter::FormatKind(seed.formatWord), settings);
  record.halftoneTableId = 5;
  for (uint32_t i = 0; i < 8; ++i) {
    record.components[i] = {};
    if (i < 4) {
      const uint32_t tableId = seed.table == ComponentTable::kNone ? 0 : 40 + i;
      record.components[i] = {seed.flags,   2, seed.outputBits, tableId, seed.methodCode,
                              seed.selector};
    }
  }
  dbwriter::DatabaseWriter db;
  db.Add(dbwriter::kKeyParamSet, 1001, dbwriter::BuildParamSetTable(seed.formatWord, {record}));
  const std::vector<std::vector<uint16_t>> curves(4, LinearCurve());
  Bytes tone = seed.flat ? dbwriter::FlatToneCurves(curves) : dbwriter::ToneCurveSet(curves);
  if (seed.scrambled) dbwriter::ScrambleContainer(tone);
  db.Add(dbwriter::kKeyHalftone, 5, tone);
  const int32_t width = 8;  // selectors 1 and 2 widen it to 16 x 8 themselves
  const dbwriter::DiffusionTables diffusion = SeedDiffusionTables();
  for (uint32_t i = 0; i < 4 && seed.table != ComponentTable::kNone; ++i) {
    Bytes table;
    if (seed.table == ComponentTable::kMatrix) {
      table = seed.flat ? dbwriter::FlatDitherMatrix(width, 8, 1, Matrix(width))
                        : dbwriter::DitherMatrixContainer(width, 8, 1, Matrix(width));
    } else {
      table = seed.flat ? dbwriter::FlatDiffusionSet(diffusion)
                        : dbwriter::DiffusionTableSet(diffusion);
    }
    if (seed.scrambled && !seed.flat) dbwriter::ScrambleContainer(table);
    db.Add(dbwriter::kKeyHalftone, 40 + i, table);
  }
  return db.Build();
}

constexpr ComponentTable kMatrix = ComponentTable::kMatrix;
constexpr ComponentTable kNoTable = ComponentTable::kNone;
constexpr ComponentTable kDiffusion = ComponentTable::kDiffusion;
constexpr HalftoneSeed kHalftoneSeeds[] = {
    // name, table, format, code, bits, flags, selector, scrambled, flat, printMode, exportMode, ops
    {"ordered", kMatrix, 0x00000001, 0, 1, 0, 0, false, false, 3, 0, 0},
    {"ordered-scrambled", kMatrix, 0x00030001, 300, 1, 0, 0, true, false, 3, 0, 5},
    {"ordered-flat", kMatrix, 0x00000002, 2, 1, 0, 0, false, true, 3, 0, 1},
    {"double-width", kMatrix, 0x00000001, 0, 2, 0, 1, false, false, 3, 0, 0},
    {"double-pair", kMatrix, 0x00000001, 301, 2, 1, 0, false, false, 3, 0, 1},
    {"export-query", kMatrix, 0x00000001, 256, 1, 0, 0, false, false, 256, 0, 0},
    {"export-mode", kMatrix, 0x00000001, 0, 1, 0, 0, true, false, 3, 1, 4},
    {"table-diffusion", kNoTable, 0x00000001, 1, 1, 0, 0, false, false, 3, 0, 0},
    {"table-diffusion-2bit", kNoTable, 0x00000002, 303, 2, 0, 0, false, false, 3, 0, 5},
    {"history-diffusion", kDiffusion, 0x00000001, 5, 1, 0, 0, false, false, 3, 0, 0},
    {"history-diffusion-flat", kDiffusion, 0x00000001, 304, 1, 0, 0, true, true, 3, 0, 1},
    {"joint-pair", kNoTable, 0x00000001, 6, 1, 0, 0, false, false, 3, 0, 3},
};

// The halftone harness's operation block: two lines of short runs of every
// component in layout 13, output lines of `outputBits` per pixel.
fuzzing::FuzzInputWriter HalftoneOperations(uint32_t outputBits) {
  fuzzing::FuzzInputWriter operations;
  operations.Range(1, 2);  // lines
  for (int line = 0; line < 2; ++line) {
    operations.U8(0);  // line number bits 16-23
    for (uint32_t component = 0; component < 8; ++component) {
      operations.Range(0, 2);  // layout 13 (four bytes per pixel)
      operations.Range(0, 3);  // x
      operations.Range(0, 6);  // width
      operations.Range(0, 2);  // leftClear
      operations.Range(0, 1);  // rightClear
      operations.Range(0, 1);  // extraPixels
      for (int b = 0; b < 24; ++b) operations.U8(static_cast<uint8_t>(b * 29 + component));
      // The output line before the call: pixels 0-8.
      for (uint32_t b = 0; b < (9 * outputBits + 7) / 8; ++b) operations.U8(0xFF);
    }
  }
  return operations;
}

void HalftoneSeeds(const fs::path& dir) {
  for (const HalftoneSeed& seed : kHalftoneSeeds) {
    JobSettings settings = SeedSettings();
    settings.printMode = seed.printMode;
    settings.exportMode = seed.exportMode;
    settings.lineWrapEnable = 1;
    settings.maxLinePixels = 40;
    // Double width prints two dots per pixel: the second resolution is twice the first.
    settings.resolutionA = 360;
    settings.resolutionB = 360;
    settings.resolutionC = seed.outputBits == 2 ? 720 : 360;
    settings.resolutionD = 360;
    const Bytes database = HalftoneDatabase(seed, settings);

    const fuzzing::FuzzInputWriter operations = HalftoneOperations(seed.outputBits);
    fuzzing::FuzzInputWriter trailer;
    trailer.Settings(settings);
    trailer.U8(seed.operations);
    trailer.U16(0);
    Save(dir, "halftonedb", seed.name, LibraryInput(database, operations, trailer));
  }
}

// Containers as the loader sees them: plain, scrambled, nested, and the
// three flat forms.
void ContainerSeeds(const fs::path& dir) {
  const std::vector<std::vector<uint16_t>> curves(3, LinearCurve());
  dbwriter::DiffusionTables diffusion;
  diffusion.noiseWidth = 4;
  diffusion.noiseHeight = 2;
  diffusion.noise = {1, -2, 3, -4, 5, -6, 7, -8};
  for (int t = 0; t < 2; ++t) {
    diffusion.thresholds[t].assign(256, static_cast<int16_t>(128 + t));
    diffusion.zeroError[t].assign(256, static_cast<int16_t>(t));
  }
  Bytes scrambledSet = dbwriter::ToneCurveSet(curves);
  dbwriter::ScrambleContainer(scrambledSet);
  Bytes nestedScrambled = dbwriter::ContainerBuilder("HTOUTER000")
                              .Int(-7)
                              .Container(scrambledSet)
                              .ArrayU8({1, 2, 3, 4, 5})
                              .ArrayS32({-1, 1 << 20})
                              .Build();
  Bytes outerScrambled = nestedScrambled;
  dbwriter::ScrambleContainer(outerScrambled);
  const struct {
    const char* name;
    Bytes bytes;
  } seeds[] = {
      {"tone-set", dbwriter::ToneCurveSet(curves)},
      {"tone-set-scrambled", scrambledSet},
      {"matrix", dbwriter::DitherMatrixContainer(8, 8, 2, Matrix(16))},
      {"diffusion", dbwriter::DiffusionTableSet(diffusion)},
      {"nested-scrambled", nestedScrambled},
      {"outer-scrambled", outerScrambled},
      {"flat-curves", dbwriter::FlatToneCurves(curves)},
      {"flat-matrix", dbwriter::FlatDitherMatrix(8, 8, 1, Matrix(8))},
      {"flat-diffusion", dbwriter::FlatDiffusionSet(diffusion)},
  };
  for (const auto& seed : seeds) Save(dir, "container", seed.name, seed.bytes);
}

// The sample jobs' settings (data/sample-jobs.json): each names only the
// fields it sets, by their JobSettings names.
std::vector<JobSettings> SampleJobs(const fs::path& jobsFile) {
  struct Field {
    const char* name;
    size_t offset;
  };
  static constexpr Field kFields[] = {
      {"modelId", offsetof(JobSettings, modelId)},
      {"printMode", offsetof(JobSettings, printMode)},
      {"printModeFlag", offsetof(JobSettings, printModeFlag)},
      {"resolutionA", offsetof(JobSettings, resolutionA)},
      {"resolutionB", offsetof(JobSettings, resolutionB)},
      {"resolutionC", offsetof(JobSettings, resolutionC)},
      {"resolutionD", offsetof(JobSettings, resolutionD)},
      {"lineWrapEnable", offsetof(JobSettings, lineWrapEnable)},
      {"adjustMode", offsetof(JobSettings, adjustMode)},
      {"matchingMethod", offsetof(JobSettings, matchingMethod)},
      {"inputGamma", offsetof(JobSettings, inputGamma)},
      {"balanceC", offsetof(JobSettings, balanceC)},
      {"balanceM", offsetof(JobSettings, balanceM)},
      {"balanceY", offsetof(JobSettings, balanceY)},
      {"balanceK", offsetof(JobSettings, balanceK)},
      {"brightness", offsetof(JobSettings, brightness)},
      {"rgbOutput", offsetof(JobSettings, rgbOutput)},
      {"selectorA", offsetof(JobSettings, selectorA)},
      {"selectorB", offsetof(JobSettings, selectorB)},
      {"selectorC", offsetof(JobSettings, selectorC)},
      {"selectorD", offsetof(JobSettings, selectorD)},
      {"selectorE", offsetof(JobSettings, selectorE)},
      {"maxLinePixels", offsetof(JobSettings, maxLinePixels)},
      {"lineWrap", offsetof(JobSettings, lineWrap)},
      {"exportMode", offsetof(JobSettings, exportMode)},
  };
  std::ifstream file(jobsFile);
  const nlohmann::json jobs = nlohmann::json::parse(file);
  std::vector<JobSettings> out;
  for (const auto& entry : jobs.at("jobs")) {
    JobSettings s = fuzzing::BaseSettings(fuzzing::kScratchName, nullptr);
    for (const auto& [key, value] : entry.at("job").items()) {
      for (const Field& field : kFields) {
        if (key != field.name) continue;
        const auto v = value.get<int16_t>();
        std::memcpy(reinterpret_cast<uint8_t*>(&s) + field.offset, &v, sizeof v);
      }
    }
    out.push_back(s);
  }
  return out;
}

// Seeds from the sample database: its jobs as settings-harness inputs, and
// the database itself under each job's settings for the two library
// harnesses (rows short enough to keep them fast).
void SampleSeeds(const fs::path& dir, const fs::path& database, const fs::path& jobsFile) {
  const Bytes sample = dbwriter::ReadBytes(database.string());
  const std::vector<JobSettings> jobs = SampleJobs(jobsFile);
  for (size_t j = 0; j < jobs.size(); ++j) {
    JobSettings job = jobs[j];
    job.maxLinePixels = 40;
    const std::string name = "sample-job" + std::to_string(j);
    fuzzing::FuzzInputWriter settings;
    settings.Settings(job);
    settings.Settings(jobs[(j + 1) % jobs.size()]);  // the reset's settings
    // Operations: both conversions and the second job; halftone by
    // component for the odd jobs (component-group methods need it).
    settings.U8(static_cast<uint8_t>(0x0B | (j % 2 == 1 ? 0x14 : 0)));
    settings.Range(0, 0);  // the database in its directory
    Save(dir, "settings", name, settings.Trailer());

    // The whole database in every input is large: a few jobs suffice for
    // the library harnesses (black only and RGB output for colour; history,
    // per-level, joint and query jobs for halftone).
    const bool colorJob = j == 0 || j == 7 || j == 8;
    const bool halftoneJob = j == 3 || j == 4 || j == 6 || j == 12;
    if (!colorJob && !halftoneJob) continue;
    fuzzing::FuzzInputWriter colorTrailer;
    colorTrailer.Settings(job);
    colorTrailer.U8(0x3F);
    colorTrailer.U16(static_cast<uint16_t>(job.brightness + 1));
    if (colorJob) Save(dir, "colordb", name, LibraryInput(sample, ColorOperations(), colorTrailer));

    fuzzing::FuzzInputWriter halftoneTrailer;
    halftoneTrailer.Settings(job);
    halftoneTrailer.U8(static_cast<uint8_t>(j % 2 == 1 ? 0x07 : 0x04));
    halftoneTrailer.U16(0);
    if (halftoneJob) {
      Save(dir, "halftonedb", name, LibraryInput(sample, HalftoneOperations(1), halftoneTrailer));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s <corpus directory> [sample database sample jobs]\n", argv[0]);
    return 2;
  }
  const fs::path dir(argv[1]);
  if (argc == 4) SampleSeeds(dir, argv[2], argv[3]);
  ParamSeeds(dir);
  ColorSeeds(dir);
  HalftoneSeeds(dir);
  ContainerSeeds(dir);
  return 0;
}
