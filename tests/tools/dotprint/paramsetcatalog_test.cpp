// The catalog reads every model's parameter set table as the libraries
// decode it, and refuses tables that do not fit their entries.
#include "paramsetcatalog.h"

#include <gtest/gtest.h>

#include <cstring>

#include "databasewriter.h"
#include "paramsettable.h"
#include "tests/support/tempdir.h"

namespace dotprint {
namespace {

// Tests ReadCatalog on databases made here: Record fills a parameter set with recognisable values,
// BuildParamSetTable packs such records in one of three layouts, and DatabaseWriter stores the
// table in a temporary file that the reader then opens. The decoding test compares what comes back
// with what Record put in, while the refusal test damages the table's header between packing and
// storing. The identifier test needs no file and checks ApplyIdentifier and IdentifierOf against
// each other.
dbwriter::ParamSetRecord Record(uint32_t identifier, int inks, uint32_t bits, uint32_t method) {
  dbwriter::ParamSetRecord r;
  r.identifier = identifier;
  r.lutIdDefault = 1000;
  r.lutIdMethod2 = 1002;
  r.lutIdMethod3 = 1003;
  r.inkLutId = 1100;
  r.halftoneTableId = 7;
  for (int c = 0; c < inks; ++c) {
    // The values differ by field and by ink, so a reader that takes the wrong one is caught: for c
    // = 3 they are flags 3, levels 2, the bits, table 103, the method and selector 4.
    r.components[c] = {static_cast<uint32_t>(c % 8),   2,      bits,
                       static_cast<uint32_t>(100 + c), method, static_cast<uint32_t>(c + 1)};
  }
  r.profileName1 = "Plain paper";
  return r;
}

TEST(ParamSetCatalogTest, DecodesAllThreeKinds) {
  testsupport::TempDir dir;
  dbwriter::DatabaseWriter db;
  // The low bits choose the layout, 0 to 2, and the upper half holds format flags, which only the
  // middle value sets.
  const uint32_t formats[3] = {0x0000, 0x00030001, 0x0002};
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<dbwriter::ParamSetRecord> records = {Record(0x123u + kind, 4, 1, 1),
                                                     Record(0x40005u, 6, 2, 306)};
    if (kind == 0) records[0].lutIdMethod3 = records[0].lutIdDefault;  // one field in kind 0
    // Entry 1001 + kind must come back as model 1 + kind: the entry's id is the model number plus
    // 1000.
    db.Add(dbwriter::kKeyParamSet, 1001 + kind,
           dbwriter::BuildParamSetTable(formats[kind], records));
  }
  db.WriteFile(dir.File("db"));
  Catalog catalog;
  std::string error;
  ASSERT_TRUE(ReadCatalog(dir.File("db"), &catalog, &error)) << error;
  // The loop below indexes the models by kind, so a wrong count has to stop the test here.
  ASSERT_EQ(catalog.models.size(), 3u);
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    const CatalogModel& m = catalog.models[kind];
    EXPECT_EQ(m.modelId, 1 + kind);
    EXPECT_EQ(m.kind, kind);
    ASSERT_EQ(m.sets.size(), 2u);
    const CatalogSet& s = m.sets[0];
    EXPECT_EQ(s.identifier, 0x123u + kind);
    EXPECT_EQ(s.lutIdDefault, 1000);
    EXPECT_EQ(s.lutIdMethod2, 1002);
    EXPECT_EQ(s.inkLutId, 1100);
    EXPECT_EQ(s.halftoneTableId, 7);
    EXPECT_EQ(s.profileName1, "Plain paper");
    EXPECT_EQ(ActiveComponents(s), 4);
    EXPECT_EQ(ActiveComponents(m.sets[1]), 6);
    EXPECT_EQ(LargestOutputBits(m.sets[1]), 2);
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(s.components[c].tableId, 100u + c);
      EXPECT_EQ(s.components[c].methodCode, 1u);
      EXPECT_EQ(s.components[c].selector, c + 1u);
      EXPECT_EQ(s.components[c].flags, static_cast<uint32_t>(c));
      EXPECT_EQ(s.components[c].levels, 2u);
    }
    EXPECT_EQ(m.sets[1].components[5].methodCode, 306u);
  }
  // 0x00030001 without its layout number 1.
  EXPECT_EQ(catalog.models[1].formatFlags, 0x00030000u);
}

TEST(ParamSetCatalogTest, IdentifierFieldsRoundTrip) {
  // Settings built from a set's identifier select that set again.
  for (int kind = 0; kind < 3; ++kind) {
    // Kinds 0 and 1 keep 24 bits of identifier and kind 2 keeps 29, so the last value is
    // 0x00345678 or 0x12345678. 0x00FF7FFF sets every bit below 24 except bit 15, which lies
    // between the mode flag at 14 and selector B at 16.
    for (uint32_t id :
         {0x00000000u, 0x00FF7FFFu, 0x12345678u & (kind == 2 ? 0x1FFFFFFFu : 0x00FFFFFFu)}) {
      CatalogModel model;
      model.modelId = 4;
      model.kind = kind;
      CatalogSet set;
      set.identifier = id & (kind == 2 ? 0x1FFFFFFFu : 0x00FFFFFFu);
      JobSettings s;
      std::memset(&s, 0, sizeof s);
      // A stale value on purpose: packed at bit 25 it would give 0xFE000000, so identifier 0 comes
      // back as 0 only if it is overwritten or left out.
      s.selectorE = 127;
      ApplyIdentifier(model, set, &s);
      EXPECT_EQ(IdentifierOf(kind, s), set.identifier) << kind << " " << id;
      EXPECT_EQ(s.modelId, 4);
    }
  }
}

TEST(ParamSetCatalogTest, TablesThatDoNotFitAreRefused) {
  struct Case {
    const char* why;
    uint32_t count;  // words 1 and 2 of the table
    uint32_t recordWords;
    const char* message;
  };
  // The table really holds one record. The last case multiplies to 2^62 words or 2^64 bytes, which
  // is 0 in 64-bit arithmetic, so a check on the plain product would let it through.
  const Case cases[] = {
      {"record count past the entry", 40, 41, "records do not fit"},
      {"record length too short", 1, 40, "too short for kind 0"},
      {"count times length wraps", 1u << 31, 1u << 31, "2147483648 records do not fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testsupport::TempDir dir;
    std::vector<uint8_t> table = dbwriter::BuildParamSetTable(0, {Record(1, 4, 1, 0)});
    // Words 1 and 2 start at bytes 4 and 8. The record itself stays intact, so the header alone
    // causes the refusal.
    std::memcpy(&table[4], &c.count, 4);
    std::memcpy(&table[8], &c.recordWords, 4);
    dbwriter::DatabaseWriter db;
    db.Add(dbwriter::kKeyParamSet, 1001, table);
    db.WriteFile(dir.File("db"));
    Catalog catalog;
    std::string error;
    EXPECT_FALSE(ReadCatalog(dir.File("db"), &catalog, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find("byte offset"), std::string::npos) << error;
  }
  testsupport::TempDir dir;
  dbwriter::WriteBytes(dir.File("short"), {1, 2, 3});
  Catalog catalog;
  std::string error;
  EXPECT_FALSE(ReadCatalog(dir.File("short"), &catalog, &error));
  EXPECT_FALSE(ReadCatalog(dir.File("missing"), &catalog, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace dotprint
