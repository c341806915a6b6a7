// Round trips: a dump builds the same file again, byte for byte, for the
// sample database, for every form the schema has, and for files written by
// the test fixtures' own writers.
#include <gtest/gtest.h>

#include <fstream>

#include "colortables.h"
#include "databasewriter.h"
#include "dbbuild.h"
#include "dbdump.h"
#include "halftonetables.h"
#include "sampletools.h"
#include "scrambling.h"

namespace {

std::vector<uint8_t> Build(const nlohmann::json& description) {
  return paramdb::BuildDatabase(description, "", paramdb::Scrambler()).Build();
}

// Dumps `file`, checks that the dump builds it again and returns the notes.
std::vector<std::string> RoundTrip(const std::vector<uint8_t>& file) {
  std::vector<std::string> notes;
  const auto dump =
      paramdb::DumpDatabase(file, paramdb::Unscrambler(), paramdb::Scrambler(), &notes);
  EXPECT_EQ(Build(nlohmann::json::parse(dump.dump())), file);
  return notes;
}

TEST(RoundTrip, SampleDatabase) {
  const auto sample = paramdbtest::SampleDatabase();
  std::ifstream json(PARAMDB_SAMPLE_JSON);
  EXPECT_EQ(Build(nlohmann::json::parse(json)), sample);
  EXPECT_TRUE(RoundTrip(sample).empty());
}

TEST(RoundTrip, EveryForm) {
  auto description = nlohmann::json::parse(R"({
    "models": [
      {"model": 0, "kind": 0, "recordWords": 44, "sets": [
        {"select": {"printMode": 1}, "color": {"lutIdDefault": -3, "inkLutId": 9, "profileTag": [1, 2, 0, 255]},
         "halftone": {"tableId": 1, "components": [{"outputBits": 1, "levels": 2, "method": 0, "tableId": 4095,
                                                    "flags": 7, "selector": 15}]}},
        {"identifier": 4294967295}]},
      {"model": 1, "formatWord": "0x00002200", "sets": []},
      {"model": 2, "kind": 2, "searchData": true, "noBlackBalance": true, "cmyTableMode": 3, "sets": [
        {"select": {"selectorB": 31, "selectorC": 3, "selectorD": 3, "selectorE": 15},
         "color": {"lutIdDefault": -32768, "lutIdMethod2": 32767, "profileName1": "123456789012345678901234"}}]},
      {"model": 3, "raw": "00010203"}
    ],
    "colorTables": [
      {"id": 1, "header": "form0", "generate": {"identity": true}},
      {"id": 2, "levels": [0, 255], "channels": [[1, 2, 3, 4, 5, 6, 7, 8]]},
      {"id": 3, "levelLists": [[0, 255], [0, 255]], "levelListSpare": 9, "channels": [[0, 0, 0, 0, 0, 0, 0, 1]]},
      {"id": 4, "gridPoints": 3, "generate": {"identity": true}},
      {"id": 1601, "searchData": {"head": 5, "recordLength": 80, "names": ["a", "b", "c"], "searchWords": [1, 2], "tag": "T"}},
      {"id": 6, "raw": "ff00ff0007"}
    ],
    "halftoneTables": [
      {"id": 1, "toneCurves": {"form": "flat", "curves": [{"gamma": 2.2}]}},
      {"id": 2, "flatToneCurves": {"curves": [], "trailing": [1, 2, 3]}},
      {"id": 3, "toneCurves": {"scrambled": true, "curves": [{"component": 5, "values": []}]}},
      {"id": 4, "ditherMatrix": {"form": "flat", "width": 4, "height": 2, "generate": "whiteNoise", "seed": 2}},
      {"id": 5, "ditherMatrix": {"generate": "bayer", "encoding": "0x80000000", "scrambled": true}},
      {"id": 6, "historyDiffusion": {"form": "flat", "noise": {"width": 3, "height": 1, "values": [-5, 0, 5]}, "thresholds": {"afterDot": 3, "bits": 2}, "noiseGate": 1}},
      {"id": 7, "historyDiffusion": {"noise": {"width": 5, "height": 3, "generate": "blueNoise", "amplitude": 9}, "thresholds": 0}},
      {"id": 8, "levelDiffusion": {"noise": {"width": 3, "height": 3, "generate": "whiteNoise", "amplitude": 4},
                                   "weights": {"sets": [[1, 1, 0, 0], [0, 2, 0, 0]], "map": 1}, "thresholds": -4}},
      {"id": 9, "pairDiffusion": {"form": 1, "members": [5, 1], "noise": {"width": 1, "height": 1, "values": [0]},
                                  "weights": {"generate": "floydSteinberg", "sum": 32}, "thresholds": 2,
                                  "outputs": {"levels": 3}, "grid": {"axes": [[0, 255], [0, 128, 255]], "cells": [0, 0, 1, 0, 0, 1, 1, 1, 0, 2, 1, 2]}}},
      {"id": 10, "pairDiffusion": {"members": [0, 1], "noise": {"width": 1, "height": 1, "values": [0]},
                                   "weights": {"generate": "floydSteinberg"}, "thresholds": 0, "outputs": [-128, 0, 128, 255, 383], "grid": "dummy"}},
      {"id": 11, "container": {"name": "ANY", "padding": 24, "items": [{"name": "SECOND"}, {"int": -1},
                               {"array": [1, 2, 3], "size": 1, "signed": false}, {"container": {"items": [{"int": 5}], "scrambled": true}}]}},
      {"id": 12, "flatDiffusionSet": {"width": 1, "height": 1, "fourthWord": 2, "noise": [7], "thresholds": [0, 1], "noiseGate": [2, 3]}},
      {"id": 13, "raw": ""}
    ]})");
  // A curve with values that only fit when read as unsigned, or as signed.
  std::vector<int64_t> values(256, 0);
  values[0] = -1;
  values[1] = 65535;
  description["halftoneTables"][2]["toneCurves"]["curves"][0]["values"] = values;
  const auto file = Build(description);
  const auto notes = RoundTrip(file);
  // The entries given as raw bytes come back raw, and only those.
  std::string joined;
  for (const auto& n : notes) joined += n + "\n";
  EXPECT_EQ(notes.size(), 4u) << joined;
  for (const char* raw :
       {"key 8 sub-key 1003", "key 16 sub-key 6 ", "key 20 sub-key 13 ", "key 20 sub-key 2 "}) {
    EXPECT_NE(joined.find(raw), std::string::npos) << raw << "\n" << joined;
  }
}

TEST(RoundTrip, FilesOfTheFixtureWriters) {
  dbwriter::DatabaseWriter db;
  db.Add(dbwriter::kKeyHalftone, 1, dbwriter::ToneCurveSet({std::vector<uint16_t>(256, 16)}));
  db.Add(dbwriter::kKeyHalftone, 2,
         dbwriter::DitherMatrixContainer(8, 8, 1, std::vector<uint16_t>(64, 100)));
  dbwriter::DiffusionTables tables;
  tables.noiseWidth = 2;
  tables.noiseHeight = 1;
  tables.noise = {1, -1};
  for (int i = 0; i < 2; ++i) {
    tables.thresholds[i] = std::vector<int16_t>(256, 3);
    tables.zeroError[i] = std::vector<int16_t>(256, 0);
  }
  db.Add(dbwriter::kKeyHalftone, 3, dbwriter::DiffusionTableSet(tables));
  db.Add(dbwriter::kKeyHalftone, 4, dbwriter::FlatDiffusionSet(tables));
  auto scrambled = dbwriter::ContainerBuilder("HTX").Int(4).ArrayU8({1, 2, 3}).BuildScrambled();
  db.Add(dbwriter::kKeyHalftone, 5, scrambled);
  // A layout the schema does not describe (data after the canonical end
  // that is not zero) is kept as raw bytes.
  auto odd = dbwriter::ContainerBuilder("HTY").Int(1).Build();
  odd.insert(odd.end(), {1, 0, 0, 0, 0, 0, 0, 0});
  dbwriter::SetContainerWord(odd, 4, static_cast<uint32_t>(odd.size()));
  db.Add(dbwriter::kKeyHalftone, 6, odd);
  const auto notes = RoundTrip(db.Build());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("key 20 sub-key 6 "), std::string::npos) << notes[0];
}

// A file whose entries are not in the writer's order still dumps; a build
// then holds the same entries in the writer's layout.
TEST(RoundTrip, ForeignLayoutKeepsTheEntries) {
  const auto sample = paramdbtest::SampleDatabase();
  auto entries = paramdb::ReadEntries(sample);
  dbwriter::DatabaseWriter reversed;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    reversed.Add(it->key, it->subKey, it->data);
  const auto file = reversed.Build();
  std::vector<std::string> notes;
  const auto dump =
      paramdb::DumpDatabase(file, paramdb::Unscrambler(), paramdb::Scrambler(), &notes);
  const auto rebuilt = paramdb::ReadEntries(Build(nlohmann::json::parse(dump.dump())));
  const auto original = paramdb::ReadEntries(file);
  ASSERT_EQ(rebuilt.size(), original.size());
  for (size_t i = 0; i < original.size(); ++i) {
    EXPECT_EQ(rebuilt[i].subKey, original[i].subKey);
    EXPECT_EQ(rebuilt[i].data, original[i].data);
  }
}

// A flat matrix of no cells and 65535 planes is 8 bytes; as a flat form it
// would dump as 65535 empty arrays, so it stays raw (and still builds again).
TEST(RoundTrip, EmptyFlatMatrixStaysRaw) {
  dbwriter::DatabaseWriter db;
  db.Add(dbwriter::kKeyHalftone, 40, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  const std::vector<std::string> notes = RoundTrip(db.Build());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("kept as raw bytes"), std::string::npos) << notes[0];
}

}  // namespace
