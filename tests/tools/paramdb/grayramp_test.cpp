// The neutrality and ink check: CIELAB and total ink of a gray ramp through
// the sample's sets, and the warnings against limits.
#include "grayramp.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "databasewriter.h"
#include "halftonebuild.h"
#include "jsonnode.h"

namespace paramdb {
namespace {

TEST(GrayRampTest, SampleCmykSetPrintsPaperWhiteAndNeutralGrays) {
  const std::vector<SetRamp> ramps = GrayRamps(PARAMDB_SAMPLE_DB);
  const SetRamp* cmyk = nullptr;
  for (const SetRamp& r : ramps) {
    EXPECT_NE(r.outputMode, 1) << "black-only sets are left out";
    if (r.model == 1 && r.outputMode == 4 && cmyk == nullptr) cmyk = &r;
  }
  ASSERT_NE(cmyk, nullptr);
  ASSERT_EQ(cmyk->steps.size(), 18u);
  const GrayStep& white = cmyk->steps.back();
  EXPECT_EQ(white.gray, 255);
  EXPECT_NEAR(white.l, 100, 0.01);
  EXPECT_DOUBLE_EQ(white.totalInk, 0);
  for (const GrayStep& s : cmyk->steps) {
    EXPECT_LT(std::abs(s.a), 3) << s.gray;
    EXPECT_LT(std::abs(s.b), 3) << s.gray;
  }
  // Darker input, darker print.
  for (size_t i = 1; i < cmyk->steps.size(); ++i)
    EXPECT_GT(cmyk->steps[i].l, cmyk->steps[i - 1].l) << cmyk->steps[i].gray;
}

// How a set places its dots, read from its tables: the joint pairs of print
// modes 13 (light and dark inks) and 7 (cyan + magenta, yellow + black) print
// one dot for their summed amount, and a pair whose grid prints each member's
// nearest level places its dots independently; the ordered-dither sets of both
// models print cyan, magenta and yellow on one matrix (container and flat
// form) and black on another, the RGB set its three inks on one (scrambled)
// matrix; the double-width set splits the dot pairs of cyan and magenta by
// selector on the matrix on which yellow prints left dots, with black on it
// reversed; the diffusion sets place their inks independently.
TEST(GrayRampTest, PlacementFollowsTheTables) {
  const std::vector<FileEntry> entries = ReadEntries(dbwriter::ReadBytes(PARAMDB_SAMPLE_DB));
  struct Case {
    int model, printMode;
    DotPlacement placement;
  };
  for (const Case& c : {Case{1, 13, {{{0, 4}, {1, 5}}}}, Case{1, 7, {{{0, 1}, {2, 3}}}},
                        Case{1, 4, {}}, Case{1, 1, {{}, 0x7}}, Case{1, 9, {{}, 0x7}},
                        Case{1, 10, {{}, 0xF, 0x8, 0x3}}, Case{2, 1, {{}, 0x7}}}) {
    SCOPED_TRACE("model " + std::to_string(c.model) + " print mode " + std::to_string(c.printMode));
    const FileEntry* table = nullptr;
    for (const FileEntry& e : entries) {
      if (e.key == 8 && e.subKey == static_cast<uint32_t>(1000 + c.model)) table = &e;
    }
    ASSERT_NE(table, nullptr);
    JobSettings s{};
    s.modelId = static_cast<int16_t>(c.model);
    s.printMode = static_cast<int16_t>(c.printMode);
    s.selectorC = 1;  // model 2's set asks for these
    s.selectorD = 2;
    s.selectorE = 3;
    common::ParamSet set;
    ASSERT_EQ(common::SelectFromTable(table->data.data(), static_cast<uint32_t>(table->data.size()),
                                      s, &set),
              0);
    EXPECT_EQ(PlacementOfSet(entries, set), c.placement);
    if (c.printMode != 7) continue;
    // The cyan + magenta pair's primary table with a grid of nearest levels.
    const nlohmann::json plain = {{"pairDiffusion",
                                   {{"members", {0, 1}},
                                    {"noise", {{"width", 1}, {"height", 1}, {"values", {0}}}},
                                    {"weights", {{"generate", "floydSteinberg"}, {"sum", 16}}},
                                    {"outputs", {{"levels", 2}}},
                                    {"grid", {{"levels", 2}}},
                                    {"thresholds", 0}}}};
    std::vector<FileEntry> edited = entries;
    bool replaced = false;
    for (FileEntry& e : edited) {
      if (e.key != 20 || (e.subKey & 0xFFF) != (set.halftone.components[0].tableId & 0xFFF))
        continue;
      e.data = BuildHalftoneEntry(JsonNode(plain, "t"), {});
      replaced = true;
    }
    ASSERT_TRUE(replaced);
    EXPECT_EQ(PlacementOfSet(edited, set), (DotPlacement{{{2, 3}}}));
    // Joint pairs they stay, whatever their grids.
    const std::vector<std::array<uint32_t, 2>> both = {{0, 1}, {2, 3}};
    EXPECT_EQ(JointPairsOfSet(entries, set), both);
    EXPECT_EQ(JointPairsOfSet(edited, set), both);
  }
}

TEST(GrayRampTest, WarnsAtTheWorstStepPastEachLimit) {
  SetRamp r;
  r.model = 2;
  r.identifier = 0x40;
  r.steps = {{0, 5, 0.5, -3.5, 320}, {60, 30, 4.0, 1, 310}, {255, 100, 0, 0, 0}};
  const std::vector<std::string> warnings = RampWarnings({r}, RampLimits());
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("gray 60 prints a* 4.0"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("gray 0 takes 320 % ink"), std::string::npos) << warnings[1];
  EXPECT_TRUE(RampWarnings({r}, {5, 330}).empty());
  const RampLimits given = LimitsFromDescription(R"({"limits": {"totalInk": 280}})");
  EXPECT_DOUBLE_EQ(given.totalInk, 280);
  EXPECT_DOUBLE_EQ(given.grayChroma, 3);
  EXPECT_DOUBLE_EQ(LimitsFromDescription("{}").totalInk, 300);
}

}  // namespace
}  // namespace paramdb
