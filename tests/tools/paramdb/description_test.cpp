// Malformed descriptions are refused with a message that names the place.
#include <gtest/gtest.h>

#include "bytewriter.h"
#include "dbbuild.h"
#include "jsonnode.h"
#include "scrambling.h"

namespace {

// Feeds JSON descriptions to BuildDatabase and looks either at the error text or at the bytes of
// the built entries. Each row of the first table pairs a refused description with the piece of
// message it must produce, often a path through members and array indexes. The other two tests
// take accepted descriptions and read values back from the entry data: the identifier bits of a
// parameter set, and the pattern tables of dot-history diffusion. Nothing is written to a file;
// the entries come from the database object in memory.
struct Case {
  const char* what;
  // Parsed inside the try block, so this must be well-formed JSON: a parser error would carry
  // another message and fail the row.
  const char* json;
  const char* message;  // the error text must contain this
};

// clang-format off
const Case kCases[] = {
  {"unknown top member", R"({"model": []})", "description: unknown member \"model\""},
  {"model above 2^63", R"({"models": [{"model": 18446744073709551615, "kind": 1, "sets": []}]})", "models[0].model: 18446744073709551615 is outside -1000 ... 64535"},
  {"word above 32 bits", R"({"models": [{"model": 1, "formatWord": 4294967296, "sets": []}]})", "models[0].formatWord: 4294967296 is outside 0 ... 4294967295"},
  {"hex word above 64 bits", R"({"models": [{"model": 1, "formatWord": "0x1FFFFFFFFFFFFFFFF", "sets": []}]})", "models[0].formatWord: \"0x1FFFFFFFFFFFFFFFF\" is outside"},
  {"model without sets", R"({"models": [{"model": 1, "kind": 1}]})", "description.models[0]: missing \"sets\""},
  {"kind out of range", R"({"models": [{"model": 1, "kind": 3, "sets": []}]})", "models[0].kind: 3 is outside 0 ... 2"},
  {"flags on kind 0", R"({"models": [{"model": 1, "kind": 0, "searchData": true, "sets": []}]})", "kind 0 table has no format flags"},
  {"extra flags in use", R"({"models": [{"model": 1, "kind": 1, "extraFlags": 65536, "sets": []}]})", "models[0].extraFlags: extra flags are bits 20 ... 31"},
  {"selector too wide", R"({"models": [{"model": 1, "kind": 2, "sets": [{"select": {"selectorB": 40}}]}]})", "sets[0].select.selectorB: 40 is outside 0 ... 31"},
  {"selectorC in method 0", R"({"models": [{"model": 1, "kind": 1, "sets": [{"select": {"selectorC": 1}}]}]})", "select: unknown member \"selectorC\""},
  {"identifier and select", R"({"models": [{"model": 1, "kind": 1, "sets": [{"identifier": 1, "select": {}}]}]})", "sets[0]: give only one of"},
  {"nine components", R"({"models": [{"model": 1, "kind": 1, "sets": [{"identifier": 1, "halftone": {"components": [{},{},{},{},{},{},{},{},{}]}}]}]})", "halftone.components: at most 8 components"},
  {"levels in 5 bits", R"({"models": [{"model": 1, "kind": 0, "sets": [{"identifier": 1, "halftone": {"components": [{"levels": 40}]}}]}]})", "components[0].levels: 40 is outside 0 ... 31"},
  {"method code", R"({"models": [{"model": 1, "kind": 1, "sets": [{"identifier": 1, "halftone": {"components": [{"method": 600}]}}]}]})", "components[0].method: 600 is outside"},
  {"long profile name", R"({"models": [{"model": 1, "kind": 1, "sets": [{"identifier": 1, "color": {"profileName1": "0123456789012345678901234"}}]}]})", "color.profileName1: longer than 24"},
  {"duplicate model", R"({"models": [{"model": 1, "kind": 1, "sets": []}, {"model": 1, "kind": 1, "sets": []}]})", "models[1].model: sub-key 1001 appears twice"},
  {"levels not rising", R"({"colorTables": [{"id": 5, "levels": [0, 9, 9, 255], "channels": []}]})", "colorTables[0].levels: grid levels must rise strictly"},
  {"levels not ending at 255", R"({"colorTables": [{"id": 5, "levels": [0, 9, 200], "channels": []}]})", "grid levels run from 0 to 255"},
  {"channel size", R"({"colorTables": [{"id": 5, "levels": [0, 255], "channels": [[1, 2, 3]]}]})", "channels[0]: a channel has 3 grid values; 2 levels per axis need 8 (2^3)"},
  {"unknown ink model", R"({"colorTables": [{"id": 5, "generate": {"model": "fancy", "inks": 4}}]})", "generate.model: the built-in models are \"analytic\" and \"balanced\""},
  {"tone curves for the analytic model", R"({"colorTables": [{"id": 5, "generate": {"model": "analytic", "inks": 4, "toneCurves": []}}]})", "generate.toneCurves: only the balanced model and profile tables take it"},
  {"ink limit for the analytic model", R"({"colorTables": [{"id": 5, "generate": {"model": "analytic", "inks": 4, "totalInk": 280}}]})", "generate.totalInk: only the balanced model and profile tables take it"},
  {"unknown cmy table", R"({"colorTables": [{"id": 5, "generate": {"model": "balanced", "inks": 4, "cmyTable": "odd"}}]})", "generate.cmyTable: the cmy table is \"linear\" or \"default\""},
  {"two curves for one ink", R"({"colorTables": [{"id": 5, "generate": {"model": "balanced", "inks": 4, "toneCurves": [{"gamma": 1}, {"component": 0, "gamma": 2}]}}]})", "generate.toneCurves[1]: a second curve for ink 0"},
  {"curve for a missing ink", R"({"colorTables": [{"id": 5, "generate": {"model": "balanced", "inks": 4, "toneCurves": [{"component": 5, "gamma": 1}]}}]})", "toneCurves[0].component: 5 is outside 0 ... 3"},
  {"five inks", R"({"colorTables": [{"id": 5, "generate": {"model": "analytic", "inks": 5}}]})", "colorTables[0].generate: inks must be 4, 6 or 7"},
  {"missing profile", R"({"colorTables": [{"id": 5, "generate": {"profile": "/nonexistent.icc", "inks": 4}}]})", "generate: cannot read the ICC profile"},
  {"search data id", R"({"colorTables": [{"id": 5, "searchData": {"names": ["", "", ""], "searchWords": [0, 0], "tag": "X"}}]})", "colorTables[0].id: search data has id 1600, 1601 or 1602"},
  {"two table kinds", R"({"halftoneTables": [{"id": 1, "ditherMatrix": {}, "toneCurves": {}}]})", "halftoneTables[0]: give only one of"},
  {"matrix values", R"({"halftoneTables": [{"id": 1, "ditherMatrix": {"values": [1, 2]}}]})", "ditherMatrix.values: needs width x height values"},
  {"Bayer size", R"({"halftoneTables": [{"id": 1, "ditherMatrix": {"width": 6, "height": 6, "generate": "bayer"}}]})", "ditherMatrix: a Bayer matrix needs a power-of-two size"},
  {"curve points", R"({"halftoneTables": [{"id": 1, "toneCurves": {"curves": [{"points": [[0, 0], [300, 4080]]}]}}]})", "curves[0]: curve points must start at input 0 and end at input 255"},
  {"curve gamma", R"({"halftoneTables": [{"id": 1, "toneCurves": {"curves": [{"gamma": -1}]}}]})", "curves[0]: gamma must be positive"},
  {"weight sum", R"({"halftoneTables": [{"id": 1, "levelDiffusion": {"noise": {"width": 2, "height": 2, "values": [0, 0, 0, 0]}, "weights": {"generate": "floydSteinberg", "sum": 12}, "thresholds": 0}}]})", "weights.sum: weight sum must be a power of two"},
  {"noise values", R"({"halftoneTables": [{"id": 1, "levelDiffusion": {"noise": {"width": 2, "height": 2, "values": [0, 0, 0, 200]}, "weights": {"generate": "floydSteinberg"}, "thresholds": 0}}]})", "noise.values[3]: 200 is outside -128 ... 127"},
  {"pair members", R"({"halftoneTables": [{"id": 1, "pairDiffusion": {"members": [1], "noise": {}, "weights": {}, "outputs": {}, "grid": "dummy"}}]})", "pairDiffusion.members: a pair has two members"},
  {"history window without ranges", R"({"halftoneTables": [{"id": 1, "historyDiffusion": {"noise": {"width": 1, "height": 1, "values": [0]}, "thresholds": {"afterDot": 2, "window": 2}}}]})", "thresholds.window: needs lowCodes or highCodes"},
  {"history code range", R"({"halftoneTables": [{"id": 1, "historyDiffusion": {"noise": {"width": 1, "height": 1, "values": [0]}, "thresholds": {"bits": 2, "lowCodes": 4}}}]})", "thresholds.lowCodes: 4 is outside 0 ... 3"},
  {"generic item", R"({"halftoneTables": [{"id": 1, "container": {"name": "X", "items": [{"float": 1}]}}]})", "container.items[0]: needs one of"},
  {"raw hex", R"({"halftoneTables": [{"id": 1, "raw": "0g"}]})", "halftoneTables[0].raw: not a hex digit"},
};
// clang-format on

TEST(Description, MalformedInputNamesThePlace) {
  // Some limits in the rows follow from field widths, as 0 ... 31 for 5-bit levels. Model runs
  // from -1000 to 64535 because 1000 is added to form a 16-bit sub-key, which is also why a
  // repeated model 1 is reported as sub-key 1001.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    try {
      paramdb::BuildDatabase(nlohmann::json::parse(c.json), "", paramdb::Scrambler());
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      // Only a part of the text is compared, so a row can leave out the leading path or the end of
      // the message.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// One model with one set gives a single entry. Its data opens with three header words, the format
// word first, and then comes the set's record, so the identifier is read at byte 12.
TEST(Description, HexWordsAndSelectorsGiveTheExpectedTable) {
  const auto db = paramdb::BuildDatabase(
      nlohmann::json::parse(R"({"models": [{"model": 7, "formatWord": "0x00030001",
      "sets": [{"select": {"printMode": 3, "selectorA": 1, "printModeFlag": 1, "selectorB": 37}}]}]})"),
      "", paramdb::Scrambler());
  ASSERT_EQ(db.entries().size(), 1u);
  const auto& e = db.entries()[0];
  EXPECT_EQ(e.subKey, 1007u);
  // The hex string must be stored as the same word that the number 196609 would give, low byte
  // first.
  EXPECT_EQ(dbwriter::ReadU32(e.data, 0), 0x00030001u);
  // selectorA and printModeFlag, both 1, account for bits 0 and 14; print mode 3 shifted by 5 adds
  // 0x60 and selectorB 37 shifted by 16 adds 0x250000, so the word is 0x254061. Fields must not
  // overlap: print modes up to 511 fill bits 5 to 13, just below bit 14.
  EXPECT_EQ(dbwriter::ReadU32(e.data, 12), 1u | 3u << 5 | 1u << 14 | 37u << 16);
}

// The history tables' highlight and shadow rules, read back from the flat
// form: 4-word header, the noise, then thresholds and noise gate, each as the
// left-to-right table (newest code in the low bits) and its mirror.
TEST(Description, HistoryRulesActOnHighlightAndShadowPatterns) {
  // The 1 x 1 noise keeps the part before the tables small, so their offsets are easy to work out.
  // The first description uses 4-bit codes, two to an 8-bit pattern; the second leaves bits out
  // and gets one bit per code, eight to a pattern.
  const auto db = paramdb::BuildDatabase(nlohmann::json::parse(R"({"halftoneTables": [
      {"id": 1, "historyDiffusion": {"form": "flat", "noise": {"width": 1, "height": 1, "values": [0]},
        "thresholds": {"bits": 4, "lowCodes": 1, "highCodes": 14, "afterDot": 3, "afterGap": -2},
        "noiseGate": {"bits": 4, "lowCodes": 1, "highCodes": 14, "low": 1, "high": 1}}},
      {"id": 2, "historyDiffusion": {"form": "flat", "noise": {"width": 1, "height": 1, "values": [0]},
        "thresholds": {"afterDot": 5},
        "noiseGate": {"window": 2, "lowCodes": 0, "highCodes": 1, "low": 1, "high": 1}}}]})"),
                                         "", paramdb::Scrambler());
  ASSERT_EQ(db.entries().size(), 2u);
  const auto entry = [&](size_t e, int table, int mirrored, uint32_t pattern) {
    // Ten bytes come first: four 16-bit header words and 2 bytes for the noise. Then each table
    // takes 1024 bytes, 256 patterns of 2 bytes left to right and the same again mirrored. Noise
    // gate, mirrored, pattern 0x8F: 10 + 1024 + 512 + 143 * 2 = 1832.
    const size_t at =
        10 + static_cast<size_t>(table) * 1024 + static_cast<size_t>(mirrored) * 512 + pattern * 2;
    // Thresholds can be negative: -2 is stored as 0xFFFE and would read as 65534 without the
    // signed cast.
    return static_cast<int16_t>(dbwriter::ReadU16(db.entries()[e].data, at));
  };
  struct Expect {
    size_t entry;
    int table, mirrored;  // table 0 thresholds, 1 noise gate
    // With 4-bit codes the low hex digit is the newest code, in mirrored tables the high digit.
    // Codes 0 and 1 count as low, 14 and 15 as high, and a rule applies only when both codes lie
    // in the same range: 0x01 has newest 1 and older 0, giving afterDot 3, while 0x12 has a newest
    // code of 2 and gives 0.
    uint32_t pattern;
    // In the high range 0xFE has 14 after 15 and gives afterGap -2, while 0xEF has 15 as its
    // newest code and gives 0. In the one-bit noise gate a window of 2 looks at the two newest
    // codes: 0x04 leaves 00 and gives 1, 0x02 mixes both codes and gives 0. Mirrored, the newest
    // two are the top bits, so 0xC0 gives 1.
    int16_t value;
  };
  // clang-format off
  const Expect kExpect[] = {
      {0, 0, 0, 0x00, 0},  {0, 0, 0, 0x01, 3},  {0, 0, 0, 0x10, 0},  {0, 0, 0, 0x12, 0},
      {0, 0, 0, 0xFF, 0},  {0, 0, 0, 0xFE, -2}, {0, 0, 0, 0xEF, 0},  {0, 0, 0, 0x2F, 0},
      {0, 0, 1, 0x10, 3},  {0, 0, 1, 0x01, 0},  {0, 0, 1, 0xEF, -2}, {0, 0, 1, 0xFE, 0},
      {0, 1, 0, 0x11, 1},  {0, 1, 0, 0x21, 0},  {0, 1, 0, 0xEE, 1},  {0, 1, 1, 0x8F, 0},
      // One bit per code, the newest two looked at: a dot next to a gap is
      // neither a highlight nor a shadow pattern; older codes do not count.
      {1, 0, 0, 0x01, 5},  {1, 0, 0, 0x80, 0},  {1, 0, 1, 0x80, 5},
      {1, 1, 0, 0x00, 1},  {1, 1, 0, 0x01, 0},  {1, 1, 0, 0x03, 1},  {1, 1, 0, 0x04, 1},
      {1, 1, 0, 0x02, 0},  {1, 1, 1, 0x01, 1},  {1, 1, 1, 0x80, 0},  {1, 1, 1, 0xC0, 1},
  };
  // clang-format on
  for (const Expect& x : kExpect) {
    // EXPECT lets the remaining rows run, so a wrong rule shows all the listed patterns it breaks.
    EXPECT_EQ(entry(x.entry, x.table, x.mirrored, x.pattern), x.value)
        << "entry " << x.entry << " table " << x.table << " mirrored " << x.mirrored << " pattern "
        << x.pattern;
  }
}

}  // namespace
