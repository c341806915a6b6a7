// Parameter set selection: identifiers, format words, the three body kinds,
// component counting, and tables whose counts do not fit.
#include "common/paramset.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bytewriter.h"
#include "tests/support/fixtures.h"
#include "tests/support/tempdir.h"

namespace {

using common::ERR_FILEIO;
using common::ERR_INVALID;
using common::kOk;
using dbwriter::ComponentRecord;
using dbwriter::ParamSetRecord;

TEST(FormatWord, KindAndFlags) {
  struct Case {
    uint32_t word;
    int16_t kind;
    uint32_t flags;
  };
  const Case cases[] = {
      {0x00030001u, 1, 0x00030000u},
      {0x00000002u, 2, 0},
      {0x00000300u, 0, 0x300u},  // bits 0-7 zero: kind 0, flags bits 8-15 only
      {0x000F0000u, 0, 0},       // ... and bits 16 up count as zero
      {0x00008001u, static_cast<int16_t>(0x8001), 0},  // bit 15 makes the kind negative
  };
  // Kind and flags are checked on the same word because the flags depend on the kind: bits 16 and
  // up count for kinds 1 and 2 but not for kind 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word);
    EXPECT_EQ(common::FormatKindOfWord(c.word), c.kind);
    EXPECT_EQ(common::FormatFlagsOfWord(c.word), c.flags);
  }
}

// Kinds 1 and 2 share layout 1. Negative kinds must give ERR_INVALID as well, since a format word
// with bit 15 set produces one.
TEST(LayoutOfKind, AnswersForEveryValue) {
  const std::pair<int16_t, int16_t> cases[] = {{0, 0},
                                               {1, 1},
                                               {2, 1},
                                               {3, ERR_INVALID},
                                               {-1, ERR_INVALID},
                                               {-138, ERR_INVALID},
                                               {static_cast<int16_t>(0x8001), ERR_INVALID}};
  for (const auto& [kind, layout] : cases) EXPECT_EQ(common::LayoutOfKind(kind), layout) << kind;
}

TEST(SetIdentifier, BothMethods) {
  JobSettings s = testsupport::MakeSettings("", "x");
  // The values here are wider than their fields on purpose: 0x3F must be cut to 0x1F, 0x3FF to
  // 0x1FF and 7 to 3, or they would spill into the neighbouring field.
  s.selectorA = 0x3F;   // 5 bits
  s.printMode = 0x3FF;  // 9 bits
  s.printModeFlag = 7;  // 2 bits
  s.selectorB = 0x25;
  s.selectorC = 5;
  s.selectorD = 6;
  s.selectorE = 127;
  // Method 0 packs selectorA at bit 0, printMode at 5, printModeFlag at 14 and selectorB at 16.
  // selectorB keeps its full 0x25 here, and selectors C to E do not enter.
  EXPECT_EQ(common::SetIdentifierMethod0(s), 0x1Fu | 0x1FFu << 5 | 3u << 14 | 0x25u << 16);
  // Method 1 gives selectorB only 5 bits, so 0x25 becomes 5. selectorC 5 becomes 1 at bit 21 and
  // selectorD 6 becomes 2 at bit 23, both cut to 2 bits. selectorE 127 adds nothing.
  EXPECT_EQ(common::SetIdentifierMethod1(s),
            0x1Fu | 0x1FFu << 5 | 3u << 14 | 0x05u << 16 | 1u << 21 | 2u << 23);
  JobSettings zeroE = s;
  zeroE.selectorE = 0;
  EXPECT_EQ(common::SetIdentifierMethod1(zeroE), common::SetIdentifierMethod1(s));
  s.selectorE = 0x13;  // 4 bits
  // selectorE is the topmost field, so shifting by 25 leaves it alone: 0x13 cut to 4 bits is 3.
  EXPECT_EQ(common::SetIdentifierMethod1(s) >> 25, 3u);
  // The writer's identifiers agree with the library's.
  EXPECT_EQ(dbwriter::IdentifierMethod1(s), common::SetIdentifierMethod1(s));
  EXPECT_EQ(dbwriter::IdentifierMethod0(s), common::SetIdentifierMethod0(s));
}

class SelectTest : public testing::Test {
 protected:
  SelectTest() : settings(testsupport::MakeSettings(dir.path(), "p.db", 3)) {
    settings.printMode = 5;
    settings.selectorB = 2;
  }
  // Stores the table as the database's only entry and selects from it with the fixture's settings.
  // Sub-key 1003 is the one those settings look up; another modelId finds no table.
  common::Status Select(const std::vector<uint8_t>& table, common::ParamSet* out) {
    dbwriter::DatabaseWriter db;
    db.Add(dbwriter::kKeyParamSet, 1003, table);
    db.WriteFile(dir.File("p.db"));
    return common::SelectParamSet(&settings, out);
  }
  static ParamSetRecord FullRecord(uint32_t identifier) {
    ParamSetRecord r;
    r.identifier = identifier;
    r.lutIdDefault = 11;
    r.lutIdMethod2 = 12;
    r.lutIdMethod3 = 13;
    r.inkLutId = 14;
    r.halftoneTableId = 15;
    for (uint32_t i = 0; i < 8; ++i) {
      // Values vary with the index, so a decoder that mixes up components is noticed. The third
      // one is 0 for i = 2 and 5 and otherwise runs from 1 to 4, which gives the record both
      // present and absent components.
      r.components[i] = ComponentRecord{i & 7,   2 + i,   i % 3 == 2 ? 0 : 1 + i % 4,
                                        100 + i, 300 + i, (i * 3) & 0xF};
    }
    r.profileName1 = "Profile one";
    r.profileName2 = "Profile two";
    r.searchWordA = 0xA1A2A3A4u;
    r.searchWordB = 0xB1B2B3B4u;
    r.profileTag = {'T', 'A', 'G', '1'};
    return r;
  }
  // Must stay declared ahead of settings: members are built in declaration order, and the
  // constructor takes dir.path() to build settings.
  testsupport::TempDir dir;
  JobSettings settings;
};

TEST_F(SelectTest, DecodesEveryBodyKind) {
  for (const int kind : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    const uint32_t word = kind == 0 ? 0u : static_cast<uint32_t>(kind) | 0x00070000u;
    // A decoy placed first, with an identifier one higher. Taking the first record without
    // comparing identifiers would give inkLutId 99 instead of 14.
    ParamSetRecord other = FullRecord(dbwriter::IdentifierForKind(kind, settings) + 1);
    other.inkLutId = 99;
    const ParamSetRecord r = FullRecord(dbwriter::IdentifierForKind(kind, settings));
    common::ParamSet set;
    ASSERT_EQ(Select(dbwriter::BuildParamSetTable(word, {other, r}), &set), kOk);
    EXPECT_EQ(set.colors.lutIdDefault, 11u);
    EXPECT_EQ(set.colors.lutIdMethod2, 12u);
    EXPECT_EQ(set.colors.lutIdMethod3, kind == 0 ? 11u : 13u);  // body A shares the default
    EXPECT_EQ(set.colors.inkLutId, 14u);
    EXPECT_EQ(set.halftone.halftoneTableId, 15u);
    EXPECT_EQ(set.colors.formatFlags, kind == 0 ? 0u : 0x00070000u);
    EXPECT_STREQ(set.colors.profileName1, "Profile one");
    EXPECT_STREQ(set.colors.profileName2, "Profile two");
    EXPECT_EQ(set.colors.searchWordA, 0xA1A2A3A4u);
    EXPECT_EQ(set.colors.searchWordB, 0xB1B2B3B4u);
    EXPECT_EQ(std::memcmp(set.colors.profileTag, "TAG1", 4), 0);
    EXPECT_STREQ(set.databaseName, "p.db");
    // The expected count is summed from the record, one for each component with non-zero
    // outputBits. The special count for methodCode 256 does not come in, as FullRecord never uses
    // that value.
    uint32_t present = 0;
    for (uint32_t i = 0; i < 8; ++i) {
      const common::ComponentEntry& c = set.halftone.components[i];
      const ComponentRecord& e = r.components[i];
      EXPECT_EQ(c.flags, e.flags) << i;
      EXPECT_EQ(c.levels, e.levels) << i;
      EXPECT_EQ(c.outputBits, e.outputBits) << i;
      EXPECT_EQ(c.tableId, e.tableId) << i;
      EXPECT_EQ(c.methodCode, e.methodCode) << i;
      EXPECT_EQ(c.selector, e.selector) << i;
      present += e.outputBits != 0 ? 1 : 0;
    }
    EXPECT_EQ(set.halftone.componentCount, present);
  }
}

TEST_F(SelectTest, BodyB2SignExtendsItsTableIds) {
  ParamSetRecord r = FullRecord(dbwriter::IdentifierForKind(2, settings));
  // A negative id shows the widening: sign extension gives 0xFFFFFFFE, whereas zero extension of a
  // narrower field would leave the upper bits clear.
  r.inkLutId = -2;
  common::ParamSet set;
  ASSERT_EQ(Select(dbwriter::BuildParamSetTable(2, {r}), &set), kOk);
  EXPECT_EQ(set.colors.inkLutId, 0xFFFFFFFEu);
}

TEST_F(SelectTest, FirstOfTwoEqualIdentifiersAndComponentCounting) {
  struct Case {
    int present;
    uint32_t method0;
    uint32_t expected;
  };
  // The count is the number of components with non-zero outputBits, except that four of them with
  // methodCode 256 in component 0 count as three. Three with 256 stay three, so the method alone
  // takes nothing off.
  const Case cases[] = {{8, 300, 8}, {4, 256, 3}, {4, 300, 4}, {3, 256, 3}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.present << " components, method " << c.method0);
    ParamSetRecord first = testsupport::RecordFor(1, settings);
    // Sets only the first c.present components, so the rest must come from RecordFor with
    // outputBits 0.
    for (int i = 0; i < c.present; ++i) first.components[i].outputBits = 1;
    first.components[0].methodCode = c.method0;
    first.inkLutId = 1;
    // The records differ in inkLutId alone, so reading back 1 proves that the earlier one was
    // taken.
    ParamSetRecord second = first;
    second.inkLutId = 2;
    common::ParamSet set;
    ASSERT_EQ(Select(dbwriter::BuildParamSetTable(1, {first, second}), &set), kOk);
    EXPECT_EQ(set.colors.inkLutId, 1u);
    EXPECT_EQ(set.halftone.componentCount, c.expected);
  }
}

TEST_F(SelectTest, ReadFormatKindOfTheModelsTable) {
  common::ParamSet set;
  const auto table =
      dbwriter::BuildParamSetTable(0x00020002u, {testsupport::RecordFor(2, settings)});
  // Has to come first, since it also writes the database that ReadFormatKind opens below. The word
  // 0x00020002 carries a flag bit that must not show in the kind.
  ASSERT_EQ(Select(table, &set), kOk);
  EXPECT_EQ(common::ReadFormatKind(&settings), 2);
  settings.modelId = 4;  // no table for this model
  EXPECT_EQ(common::ReadFormatKind(&settings), ERR_FILEIO);
  EXPECT_EQ(common::SelectParamSet(&settings, &set), ERR_FILEIO);
}

TEST_F(SelectTest, MissingDatabase) {
  JobSettings s = testsupport::MakeSettings(dir.path(), "none.db", 3);
  common::ParamSet set;
  EXPECT_EQ(common::ReadFormatKind(&s), ERR_FILEIO);
  EXPECT_EQ(common::SelectParamSet(&s, &set), ERR_FILEIO);
}

TEST_F(SelectTest, BadTables) {
  const auto good = dbwriter::BuildParamSetTable(1, {testsupport::RecordFor(1, settings)});
  ParamSetRecord noMatch = testsupport::RecordFor(1, settings);
  // Flipping one bit leaves a well-formed record, so the search itself is what fails.
  noMatch.identifier ^= 1;
  struct Case {
    const char* what;
    std::vector<uint8_t> table;
    common::Status status;
  };
  // Overwrites one little-endian header word of a good table: offset 0 is the format word, 4 the
  // record count N and 8 the record length L in 32-bit words.
  auto withWord = [&](size_t offset, uint32_t value) {
    auto t = good;
    for (int i = 0; i < 4; ++i) t[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return t;
  };
  auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + size); };
  // An unknown kind gives ERR_FILEIO, while a table too short for its own numbers, or without a
  // match, gives ERR_INVALID. For N = 0x40000000 the size is 2^30 * 4L = 2^32 * L bytes, which a
  // 32-bit product would reduce to 0 and let through.
  const Case cases[] = {
      {"shorter than the header", cut(11), ERR_INVALID},
      {"N = 0", withWord(4, 0), ERR_INVALID},
      {"no matching identifier", dbwriter::BuildParamSetTable(1, {noMatch}), ERR_INVALID},
      {"kind 3", withWord(0, 3), ERR_FILEIO},
      {"kind with bit 15", withWord(0, 0x8001), ERR_FILEIO},
      {"N records do not fit", withWord(4, 2), ERR_INVALID},
      {"N * L wraps in 32 bits", withWord(4, 0x40000000u), ERR_INVALID},
      // 2^31 records of 2^31 words are 2^64 bytes: zero after a 64-bit wrap.
      {"N * 4L wraps in 64 bits",
       [&] {
         // withWord changes one word of the good table, so L is patched by hand on top of N.
         auto t = withWord(4, 0x80000000u);
         for (int i = 0; i < 4; ++i) t[8 + i] = static_cast<uint8_t>(0x80000000u >> (8 * i));
         return t;
       }(),
       ERR_INVALID},
      {"L too short for body B1", withWord(8, 73), ERR_INVALID},
      {"last record cut short", cut(good.size() - 1), ERR_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    common::ParamSet set;
    EXPECT_EQ(Select(c.table, &set), c.status);
  }
  // Bodies A and B2 need 41 and 70 words.
  for (const auto& [kind, words] : {std::pair{0, 40u}, std::pair{2, 69u}}) {
    auto t = dbwriter::BuildParamSetTable(static_cast<uint32_t>(kind),
                                          {testsupport::RecordFor(kind, settings)});
    // Lowers L to one word below the minimum while the table keeps all its bytes, so only the
    // check of L against the body size can refuse it.
    for (int i = 0; i < 4; ++i) t[8 + i] = static_cast<uint8_t>(words >> (8 * i));
    common::ParamSet set;
    EXPECT_EQ(Select(t, &set), ERR_INVALID) << "kind " << kind;
  }
}

}  // namespace
