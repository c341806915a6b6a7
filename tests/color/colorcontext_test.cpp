// WC4Init, WC4Close and WC4Reset on fixture databases: the derived set-up,
// which tables are loaded into which slot, every preparation failure, and
// the keep/rebuild rule of reset.
#include "color/colorcontext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "colortables.h"
#include "tests/color/colorfixture.h"

namespace chromexa {
namespace {

using colortest::ColorJob;

// Status 1 is reserved for adjustMode 1. Modes 0 and 2 both return 0, so a caller cannot tell from
// the status whether the balances are on; balanceC = 20 is set in all three cases to show that.
TEST(InitContext, ReturnsAdjustActive) {
  struct Case {
    int16_t adjustMode;
    common::Status result;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 0}}) {
    SCOPED_TRACE(c.adjustMode);
    ColorJob job;
    job.settings.adjustMode = c.adjustMode;
    job.settings.balanceC = 20;
    EXPECT_EQ(job.Init(), c.result);
    // Fatal check, because the expectations after it dereference the context.
    ASSERT_NE(job.context, nullptr);
    EXPECT_EQ(job.context->adjustActive, c.result);
    // adjustMode 2 still turns the balances on.
    EXPECT_EQ(job.context->setup.balance[kCurveCyan], c.adjustMode != 0 ? 20 : 0);
    EXPECT_EQ(job.context->keyLayout, KEY_LAYOUT);
    // The saved copy must match byte for byte, spare bytes included. ResetContext is later tested
    // against this same copy.
    EXPECT_EQ(std::memcmp(&job.context->savedSettings, &job.settings, sizeof job.settings), 0);
  }
}

TEST(InitContext, BalancesAndBrightnessInEffect) {
  ColorJob job;
  job.settings.adjustMode = 1;
  // This flag cancels the balances although adjustMode is 1: balanceM = 10 ends as 0 in every
  // slot. Brightness is independent of it and keeps its 25.
  job.settings.printModeFlag = 1;
  job.settings.balanceM = 10;
  job.settings.brightness = 25;
  ASSERT_EQ(job.Init(), 1);
  for (int16_t b : job.context->setup.balance) EXPECT_EQ(b, 0);
  EXPECT_EQ(job.context->setup.brightnessInEffect, 25);

  ColorJob noBlack;
  // The extra format bit drops only the black balance. Yellow 7 passes through, while black 9
  // becomes 0, and the status is still 1.
  noBlack.formatWord = 0x0001 | common::FORMAT_NO_BLACK_BALANCE;
  noBlack.settings.adjustMode = 1;
  noBlack.settings.balanceY = 7;
  noBlack.settings.balanceK = 9;
  ASSERT_EQ(noBlack.Init(), 1);
  EXPECT_EQ(noBlack.context->setup.balance[kCurveYellow], 7);
  EXPECT_EQ(noBlack.context->setup.balance[kCurveBlack], 0);
  EXPECT_EQ(noBlack.context->setup.noBlackBalance, 1);
}

// Methods 2 and 3 have tables of their own, used only while adjustment is on. Other values, such
// as 4 and -1, fall back to the default table, but setup.method still carries the number as given.
// With adjustMode 0 the method itself is set to 0.
TEST(InitContext, MatchingTableChosenByMethod) {
  struct Case {
    int16_t adjustMode, matchingMethod;
    int16_t lutId;
  };
  const Case cases[] = {
      {1, 0, colortest::kMatchingId},        {1, 1, colortest::kMatchingId},
      {1, 2, colortest::kMatchingMethod2Id}, {1, 3, colortest::kMatchingMethod3Id},
      {1, 4, colortest::kMatchingId},        {1, -1, colortest::kMatchingId},
      {0, 2, colortest::kMatchingId}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matchingMethod);
    ColorJob job;
    job.settings.adjustMode = c.adjustMode;
    job.settings.matchingMethod = c.matchingMethod;
    // Both method tables are stored in every case, so a wrong choice shows up as a wrong
    // matchingLutId and not as a failed load.
    job.SetTable(colortest::kMatchingMethod2Id, colortest::IdentityMatchingTable());
    job.SetTable(colortest::kMatchingMethod3Id, colortest::IdentityMatchingTable());
    ASSERT_GE(job.Init(), 0);
    EXPECT_EQ(job.context->setup.matchingLutId, c.lutId);
    EXPECT_EQ(job.context->setup.method, c.adjustMode != 0 ? c.matchingMethod : 0);
  }
}

// Output channels decide the ink table's channel count and cache form.
TEST(InitContext, InkTableFollowsOutputMode) {
  struct Case {
    uint32_t components;
    int16_t rgbOutput;
    int16_t outputMode;
    uint8_t channels;  // 0 = no ink table
    bool wide;
  };
  // Components decide the mode until rgbOutput is set; then the mode is 3 with a four-channel ink
  // table, whether the job has 7 components or 1. One component without rgbOutput needs no ink
  // table.
  const Case cases[] = {{1, 0, 1, 0, false}, {4, 0, 4, 4, false}, {6, 0, 6, 6, true},
                        {7, 0, 7, 7, true},  {7, 1, 3, 4, false}, {1, 1, 3, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.components << " rgb " << c.rgbOutput);
    ColorJob job;
    job.SetComponents(c.components);
    job.settings.rgbOutput = c.rgbOutput;
    // For the case that must load no ink table, a valid four-channel one is stored anyway. The
    // empty slot then proves that it was left alone, not that it was absent.
    job.SetTable(colortest::kInkId, colortest::InkTable(c.channels == 0 ? 4 : c.channels));
    ASSERT_EQ(job.Init(), 0);
    const LutSlot& slot = job.context->lutSlot[kInkSlot];
    EXPECT_EQ(job.context->outputMode, c.outputMode);
    EXPECT_EQ(slot.channels, c.channels);
    EXPECT_EQ(slot.lutBlock.data != nullptr, c.channels != 0);
    // At most one cache form exists per slot: wide for 6 and 7 channels, short for 4, neither when
    // no table is loaded.
    EXPECT_EQ(slot.wideCacheBlock.data != nullptr, c.wide);
    EXPECT_EQ(slot.cacheBlock.data != nullptr, c.channels != 0 && !c.wide);
    // The matching table is always 3 channels with the short cache.
    EXPECT_EQ(job.context->lutSlot[kMatchingSlot].channels, 3);
    EXPECT_NE(job.context->lutSlot[kMatchingSlot].cacheBlock.data, nullptr);
  }
}

TEST(InitContext, NoMatchingTable) {
  ColorJob job;
  // Identifier 0 means that no matching table is wanted, so Init succeeds with an empty slot. The
  // table is also removed, because a load attempted under its usual identifier would then fail as
  // in PreparationFailures.
  job.record.lutIdDefault = 0;
  job.RemoveTable(colortest::kMatchingId);
  ASSERT_EQ(job.Init(), 0);
  const LutSlot& slot = job.context->lutSlot[kMatchingSlot];
  EXPECT_EQ(slot.lutBlock.data, nullptr);
  EXPECT_EQ(slot.cacheBlock.data, nullptr);
  EXPECT_EQ(job.context->setup.matchingLutId, 0);
}

// Builds a form 2 table whose lists differ only in their middle level, 10 + e. That level
// therefore tells which list was picked: 13 means list 3.
dbwriter::ColorTableContent Form2Table(uint32_t lists) {
  dbwriter::ColorTableContent tableContent;
  tableContent.header = dbwriter::ColorTableHeader::kForm2;
  for (uint32_t e = 0; e < lists; ++e) {
    tableContent.levelLists.push_back({0, static_cast<uint8_t>(10 + e), 255});
  }
  // The grid's size is what matters here: three points per axis, as in each of the lists.
  tableContent.planarGrid = dbwriter::IdentityMatchingGrid({0, 1, 255});
  return tableContent;
}

// Form 2: the list is chosen by gamma, and gamma is then 14.
TEST(MatchingTable, Form2ChoosesListByGamma) {
  struct Case {
    int16_t gamma;
    int16_t adjustMode, method;
    uint8_t middleLevel;
  };
  // Gammas 32, 10, 14, 18 and 22 select lists 0 to 4 in that order. An unlisted gamma such as 5
  // uses list 2, the one for 14. Method 3 ignores gamma and takes list 0, so 22 gives middle level
  // 10 and not 14.
  const Case cases[] = {{32, 0, 0, 10}, {10, 0, 0, 11}, {14, 0, 0, 12}, {18, 0, 0, 13},
                        {22, 0, 0, 14}, {5, 0, 0, 12},  {22, 1, 3, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gamma);
    ColorJob job;
    job.settings.inputGamma = c.gamma;
    job.settings.adjustMode = c.adjustMode;
    job.settings.matchingMethod = c.method;
    const uint16_t id = c.method == 3 ? colortest::kMatchingMethod3Id : colortest::kMatchingId;
    job.SetTable(id, dbwriter::EncodeColorTable(Form2Table(5)));
    ASSERT_GE(job.Init(), 0);
    const LutSlot& slot = job.context->lutSlot[kMatchingSlot];
    EXPECT_EQ(slot.gridPoints, 3);
    EXPECT_EQ(slot.gridLevels[1], c.middleLevel);
    // Choosing the list has already accounted for gamma. The curve exponent is gamma / 14, so a
    // gamma of 14 gives the identity curve and the correction is not applied twice.
    EXPECT_EQ(job.context->setup.gamma, 14);
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(job.context->gammaCurve[i], i);
  }
}

// With the fixture's own matching table the requested gamma stays in force and shapes the curve.
// At 14 the entry for 128 would be 128; at 18 it drops to 105.
TEST(MatchingTable, GammaWithoutHeader) {
  ColorJob job;
  job.settings.inputGamma = 18;
  ASSERT_EQ(job.Init(), 0);
  EXPECT_EQ(job.context->setup.gamma, 18);
  EXPECT_EQ(job.context->gammaCurve[128], 105);  // 255 * (128/255)^(18/14), rounded
}

// Form 1 lists are used, except under method 3 (default levels, gamma 14).
TEST(MatchingTable, Form1Levels) {
  for (const int16_t method : {0, 3}) {
    SCOPED_TRACE(method);
    ColorJob job;
    job.settings.adjustMode = 1;
    job.settings.matchingMethod = method;
    // Any value other than 14 would do: it has to differ from the gamma that method 3 forces.
    job.settings.inputGamma = 22;
    dbwriter::ColorTableContent tableContent;
    tableContent.header = dbwriter::ColorTableHeader::kForm1;
    tableContent.levels = {0, 128, 255};
    // Long enough for either level count.
    tableContent.planarGrid = dbwriter::IdentityMatchingGrid(dbwriter::DefaultGridLevels());
    // The table goes under the identifier that the method will load; adjustMode 1 is what makes
    // method 3 look for its own.
    job.SetTable(method == 3 ? colortest::kMatchingMethod3Id : colortest::kMatchingId,
                 dbwriter::EncodeColorTable(tableContent));
    ASSERT_EQ(job.Init(), 1);
    const LutSlot& slot = job.context->lutSlot[kMatchingSlot];
    // The stored list has 3 levels and the default has 17, so the point count shows which of them
    // was used.
    EXPECT_EQ(slot.gridPoints, method == 3 ? 17 : 3);
    EXPECT_EQ(job.context->setup.gamma, method == 3 ? 14 : 22);
  }
}

// Appends gridBytes filler bytes to its own copy of the header; resize leaves the bytes already
// there as they are. The filler's value is irrelevant, since the callers test lengths and header
// fields.
std::vector<uint8_t> WithHeader(std::vector<uint8_t> header, uint32_t gridBytes) {
  header.resize(header.size() + gridBytes, 0x40);
  return header;
}

// Every preparation failure ends in ERR_NOMEMORY with a null holder.
TEST(InitContext, PreparationFailures) {
  // Full grid sizes for the 17 default levels: 3 * 4913 = 14739 bytes for matching and 4 * 4913 =
  // 19652 for ink. One byte less must be refused.
  const uint32_t grid17x3 = 3 * 17 * 17 * 17;
  const uint32_t grid17x4 = 4 * 17 * 17 * 17;
  struct Case {
    const char* name;
    uint16_t id;  // table replaced (0 = removed: the matching table)
    std::vector<uint8_t> bytes;
    bool remove = false;
  };
  // The two lists are numbered 0 and 1, so list 2 does not exist.
  std::vector<uint8_t> form2Short = dbwriter::EncodeColorTable(Form2Table(2));  // gamma 0 -> list 2
  std::vector<uint8_t> levels65 = {0xFF, 0, 0xFF, 0, 1, 65};
  // The levels run 0 to 63 and then 255, rising and ending correctly, which leaves the count of 65
  // as the only reason to refuse.
  for (int i = 0; i < 65; ++i) levels65.push_back(static_cast<uint8_t>(i == 64 ? 255 : i));
  // Each entry is meant to break one rule only. The three-level cases therefore carry complete
  // grids, 3 * 27 = 81 bytes for matching and 4 * 27 = 108 for ink, so a refusal comes from the
  // levels and not from the length.
  const Case cases[] = {
      {"matching table missing", colortest::kMatchingId, {}, true},
      {"ink table missing", colortest::kInkId, {}, true},
      {"matching form 3", colortest::kMatchingId, WithHeader({0xFF, 0, 0xFF, 0, 3}, grid17x3)},
      {"ink form 2", colortest::kInkId, WithHeader({0xFF, 0, 0xFF, 0, 2, 0, 0, 0}, grid17x4)},
      {"grid one byte short", colortest::kMatchingId, std::vector<uint8_t>(grid17x3 - 1, 9)},
      {"ink grid short", colortest::kInkId, WithHeader({0xFF, 0, 0xFF, 0, 0}, grid17x4 - 1)},
      {"levels not ending at 255", colortest::kMatchingId,
       WithHeader({0xFF, 0, 0xFF, 0, 1, 3, 0, 128, 254}, 81)},
      {"equal neighbours", colortest::kInkId, WithHeader({0xFF, 0, 0xFF, 0, 1, 3, 0, 0, 255}, 108)},
      {"level count 65", colortest::kMatchingId, WithHeader(levels65, 3 * 65 * 65 * 65)},
      {"form 1 cut inside its list", colortest::kMatchingId, {0xFF, 0, 0xFF, 0, 1, 3, 0}},
      {"form 2 list number beyond count", colortest::kMatchingId, form2Short},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorJob job;
    if (c.remove) {
      job.RemoveTable(c.id);
    } else {
      job.SetTable(c.id, c.bytes);
    }
    job.Write();
    // Starts non-null so that the final null can only have been stored by InitContext. The pointer
    // is a mere marker and must not be dereferenced.
    ColorContext* holder = reinterpret_cast<ColorContext*>(&job);  // overwritten
    EXPECT_EQ(InitContext(&holder, &job.settings), common::ERR_NOMEMORY);
    EXPECT_EQ(holder, nullptr);
  }
}

TEST(InitContext, SearchDataFailures) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  dbwriter::SearchDataContent badLength;
  badLength.recordLength = 80;
  std::vector<uint8_t> shortEntry = dbwriter::EncodeSearchData({});
  // Cuts a well-formed entry down to 87 bytes, so its length is the only thing wrong with it.
  shortEntry.resize(87);
  const Case cases[] = {{"missing", {}},
                        {"record length 80", dbwriter::EncodeSearchData(badLength)},
                        {"87 bytes", shortEntry}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorJob job;
    // The format bit makes search data mandatory; without a usable entry the whole initialisation
    // fails.
    job.formatWord = 0x0001 | common::FORMAT_HAS_SEARCH_DATA;
    // An empty vector stands for no entry at all, not for an entry of length zero.
    if (!c.bytes.empty()) job.SetTable(dbwriter::kSearchDataDefaultId, c.bytes);
    EXPECT_EQ(job.Init(), common::ERR_NOMEMORY);
    EXPECT_EQ(job.context, nullptr);
  }
}

// These refusals come before any context is made. The first block shows that the holder is then
// not even written, unlike a preparation failure, which sets it to null.
TEST(InitContext, RefusalsBeforeCreating) {
  {
    ColorJob job;
    job.storedFormatWord = 0x0003;  // a kind this library does not read
    job.Write();
    ColorContext* const marker = reinterpret_cast<ColorContext*>(&job);
    ColorContext* holder = marker;
    EXPECT_EQ(InitContext(&holder, &job.settings), 3);
    EXPECT_EQ(holder, marker);
  }
  {
    ColorJob job;
    job.Write();
    // Changed after Write, so the database on disk cannot pick up the new identifier.
    job.settings.printMode = 5;  // no record has this identifier
    EXPECT_EQ(InitContext(&job.context, &job.settings), common::ERR_INVALID);
    EXPECT_EQ(job.context, nullptr);
  }
  {
    ColorJob job;
    job.Write();
    // The database is valid at this point, which leaves the null holder as the only cause of
    // ERR_INVALID.
    EXPECT_EQ(InitContext(nullptr, &job.settings), common::ERR_INVALID);
    std::strcpy(job.settings.databaseName, "absent.db");
    EXPECT_EQ(InitContext(&job.context, &job.settings), common::ERR_FILEIO);
    EXPECT_EQ(job.context, nullptr);
  }
}

TEST(CloseContext, NullIsHarmless) { EXPECT_EQ(CloseContext(nullptr), common::kOk); }

// Reset keeps the context when only words it does not compare change.
TEST(ResetContext, KeepOrRebuild) {
  struct Case {
    const char* name;
    int16_t adjustMode;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(JobSettings&);
    bool kept;
  };
  // Matching method and balances count only while adjustment is on, whereas brightness, rgbOutput,
  // resolution and the stamp count even when it is off. The setting itself is compared, not its
  // effect: method 4 has no table of its own and still forces a rebuild. A new database name does
  // not, so other.db is never needed.
  const Case cases[] = {
      {"nothing", 1, [](JobSettings&) {}, true},
      {"database name", 1, [](JobSettings& s) { std::strcpy(s.databaseName, "other.db"); }, true},
      {"word at 0x36", 1, [](JobSettings& s) { s.hostWord36 = 99; }, true},
      {"adjustMode", 1, [](JobSettings& s) { s.adjustMode = 2; }, true},
      {"spare bytes", 1, [](JobSettings& s) { s.spare44[3] = 1; }, true},
      {"matching method, adjustment off", 0, [](JobSettings& s) { s.matchingMethod = 2; }, true},
      {"matching method, adjustment on", 1, [](JobSettings& s) { s.matchingMethod = 4; }, false},
      {"balance K, adjustment on", 1, [](JobSettings& s) { s.balanceK = 4; }, false},
      {"brightness", 0, [](JobSettings& s) { s.brightness = 10; }, false},
      {"rgbOutput", 0, [](JobSettings& s) { s.rgbOutput = 1; }, false},
      {"host word 0x0C", 0, [](JobSettings& s) { s.hostWord0C = 1; }, false},
      {"resolution D", 0, [](JobSettings& s) { s.resolutionD = 1; }, false},
      {"settings stamp", 0, [](JobSettings& s) { s.settingsStamp = 7; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorJob job;
    job.settings.adjustMode = c.adjustMode;
    const common::Status first = job.Init();
    ASSERT_GE(first, 0);
    JobSettings next = job.settings;
    c.change(next);
    // A rebuilt context would be selected with the next settings' identifier.
    const common::Status result = ResetContext(&job.context, &next);
    ASSERT_NE(job.context, nullptr);
    if (c.kept) {
      // Bit 1 marks a kept context on top of the first status: 0 becomes 2 and 1 becomes 3. A
      // rebuilt one returns plain 0 or 1.
      EXPECT_EQ(result, first | 2);
      // A kept context also keeps its old saved settings; the words that changed are not copied
      // in.
      EXPECT_EQ(std::memcmp(&job.context->savedSettings, &job.settings, sizeof next), 0);
    } else {
      EXPECT_EQ(result, next.adjustMode == 1 ? 1 : 0);
      EXPECT_EQ(std::memcmp(&job.context->savedSettings, &next, sizeof next), 0);
    }
  }
}

TEST(ResetContext, RebuildFailureLeavesNullHolder) {
  ColorJob job;
  ASSERT_EQ(job.Init(), 0);
  JobSettings next = job.settings;
  // Brightness is compared even with adjustment off, so this change forces the rebuild that the
  // missing file then makes fail. The caller is left without the former context.
  next.brightness = 30;
  ASSERT_EQ(std::remove(job.dir().File("color.db").c_str()), 0);
  EXPECT_EQ(ResetContext(&job.context, &next), common::ERR_FILEIO);
  EXPECT_EQ(job.context, nullptr);
}

TEST(ResetContext, NullHolderAndEmptyHolder) {
  ColorJob job;
  job.Write();
  EXPECT_EQ(ResetContext(nullptr, &job.settings), common::ERR_INVALID);
  job.settings.adjustMode = 1;
  // An empty holder makes reset act as a first initialisation: the status is 1, without the bit
  // that marks a kept context.
  EXPECT_EQ(ResetContext(&job.context, &job.settings), 1);
  EXPECT_NE(job.context, nullptr);
}

}  // namespace
}  // namespace chromexa

namespace chromexa {
namespace {

// Cut and damaged colour tables and search data: WC4Init either succeeds or
// refuses with ERR_NOMEMORY; nothing is read outside the loaded entry.
TEST(InitContext, DamagedTablesAreRefusedSafely) {
  // The fixed seed makes each run repeat the same damage. The generator's state carries over
  // between rounds, so a failing round has to be replayed from round 0.
  std::mt19937 rng(42);
  dbwriter::ColorTableContent form1;
  form1.header = dbwriter::ColorTableHeader::kForm1;
  form1.levels = {0, 64, 128, 255};
  form1.planarGrid = dbwriter::IdentityMatchingGrid(form1.levels);
  dbwriter::ColorTableContent form2;
  form2.header = dbwriter::ColorTableHeader::kForm2;
  form2.levelLists = {{0, 9, 255}, {0, 10, 255}, {0, 11, 255}};
  form2.planarGrid = dbwriter::IdentityMatchingGrid({0, 10, 255});
  const std::vector<uint8_t> originals[] = {dbwriter::EncodeColorTable(form1),
                                            dbwriter::EncodeColorTable(form2)};
  // The remainders by 2, 3, 4 and 5 choose form, damage, slot and search data. They repeat after
  // 60 rounds, so 120 rounds meet each combination at least twice.
  for (int round = 0; round < 120; ++round) {
    const std::vector<uint8_t>& original = originals[round % 2];
    std::vector<uint8_t> bytes = original;
    if (round % 3 == 0) {
      // The + 1 lets the length reach the full size, so an uncut table can occur as well as an
      // empty one.
      bytes.resize(rng() % (original.size() + 1));
    } else {
      // Damage the header bytes, where the counts live.
      for (int i = 0; i < 3; ++i) bytes[rng() % 12] = static_cast<uint8_t>(rng());
    }
    SCOPED_TRACE(round);
    ColorJob job;
    job.SetTable(round % 4 < 2 ? colortest::kMatchingId : colortest::kInkId, bytes);
    if (round % 5 == 0) {
      job.formatWord = 0x0001 | common::FORMAT_HAS_SEARCH_DATA;
      std::vector<uint8_t> search = dbwriter::EncodeSearchData({});
      // Lengths run from 0 to 99, on both sides of the 87 bytes refused above; resize pads with
      // zeros where it lengthens the entry.
      search.resize(rng() % 100);
      job.SetTable(dbwriter::kSearchDataDefaultId, search);
    }
    const common::Status status = job.Init();
    // Status 1 is not accepted, because adjustMode keeps the fixture's setting, under which a
    // successful Init returns 0.
    EXPECT_TRUE(status == 0 || status == common::ERR_NOMEMORY) << status;
    EXPECT_EQ(job.context == nullptr, status != 0);
  }
}

}  // namespace
}  // namespace chromexa
