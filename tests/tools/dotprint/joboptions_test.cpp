// Options and the choice of parameter set: each option lands in its
// JobSettings field, a job picks the first matching set and fills the fields
// that make the libraries select it, and bad input names the argument.
#include "joboptions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dotprint {
namespace {

// Checks how command-line options become job settings, in two stages: ParseOptions turns the
// argument list into Options, then ChooseJob matches those against a catalog and fills a JobChoice
// with the set, the settings and a note. Parse wraps the first stage for arguments that must be
// accepted, and SampleCatalog supplies the sets that the selection tests refer to by index. A
// choice points into the catalog it was made from, so a test that looks at the chosen set keeps
// its catalog in a local variable. The refusal tests search for pieces of the error text, so
// rewording a message can break them.
Options Parse(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  EXPECT_TRUE(ParseOptions(args, &o, &error)) << error;
  return o;
}

// Builds one model whose sets differ in ink count, depth, methods and identifier, so that options
// can single one out. The tests use positions in this list, so a new set belongs at the end and
// must not satisfy the cases that expect no match.
Catalog SampleCatalog() {
  Catalog catalog;
  CatalogModel model;
  model.modelId = 3;
  model.kind = 2;
  auto set = [](uint32_t id, int inks, uint32_t bits) {
    CatalogSet s;
    s.identifier = id;
    // Components from index `inks` onward keep their defaults, which is how a set comes to count
    // as 4 or 6 inks.
    for (int c = 0; c < inks; ++c) {
      s.components[c].outputBits = bits;
      // The method cases also reach these codes by other numbers: --method 302 finds a set stored
      // with 1, and --method 304 one stored with 5.
      s.components[c].methodCode = bits == 2 ? 5 : 1;
    }
    return s;
  };
  // identifier: selectorA | printMode << 5 | flag << 14 | selectorB << 16 | selectorE << 25
  // The last set mixes two methods: table diffusion under its other code
  // (302) and per-level diffusion (7).
  CatalogSet mixed = set(4 | 8 << 5, 4, 1);
  mixed.components[0].methodCode = mixed.components[1].methodCode = 302;
  // Two inks each, so --method 7 fits only half of this set and the note has to say "2 of 4".
  mixed.components[2].methodCode = mixed.components[3].methodCode = 7;
  // The identifiers work out as 0x00000041, 0x00004042, 0x0A0000E3 and 0x00000104; for the third,
  // 3 | 7 << 5 is 0xE3 and 5 << 25 is 0x0A000000. The cases below quote the last three as text.
  model.sets = {set(1 | 2 << 5, 4, 1), set(2 | 2 << 5 | 1u << 14, 4, 2),
                set(3 | 7 << 5 | 5u << 25, 6, 2), mixed};
  catalog.models.push_back(model);
  return catalog;
}

TEST(JobOptionsTest, OptionsFillTheirFields) {
  // The list mixes both ways to give a value, "--mode=7" and "--model 3", with switches such as
  // --rgb that stand alone. A switch that swallowed its neighbour would upset the options after
  // it.
  const Options o = Parse({"photo.png",    "--model",    "3",          "--mode=7",
                           "--inks",       "6",          "--bits",     "2",
                           "--brightness", "-20",        "--balance",  "1,-2,3,-4",
                           "--gamma",      "2.2",        "--rgb",      "--resolution",
                           "1200x600",     "--threads",  "3",          "-o",
                           "res",          "--database", "/x/y.db",    "--chart-size",
                           "640x480",      "--quiet",    "--matching", "2"});
  EXPECT_EQ(o.input, "photo.png");
  EXPECT_EQ(*o.model, 3);
  EXPECT_EQ(*o.printMode, 7);
  EXPECT_EQ(*o.inks, 6);
  EXPECT_EQ(*o.bits, 2);
  EXPECT_EQ(o.brightness, -20);
  EXPECT_EQ(o.balance[3], -4);
  // Gamma is held in tenths, so 2.2 becomes 22 and can be compared exactly.
  EXPECT_EQ(o.gamma10, 22);
  EXPECT_TRUE(o.rgbOutput);
  EXPECT_EQ(o.resolutionX, 1200);
  EXPECT_EQ(o.resolutionY, 600);
  EXPECT_EQ(o.threads, 3);
  EXPECT_EQ(o.outputDir, "res");
  EXPECT_EQ(o.database, "/x/y.db");
  EXPECT_EQ(o.chartWidth, 640);
  EXPECT_TRUE(o.quiet);

  JobChoice choice;
  std::string error;
  const Catalog catalog = SampleCatalog();
  const std::string directory = "/x";  // the settings point at it
  ASSERT_TRUE(ChooseJob(o, catalog, 640, "y.db", directory, &choice, &error)) << error;
  const JobSettings& s = choice.settings;
  // Print mode 7, 6 inks and 2 bits all lead to the third set. Comparing addresses shows that the
  // choice refers to the catalog's own entry and not to a copy.
  EXPECT_EQ(choice.set, &catalog.models[0].sets[2]);
  EXPECT_EQ(s.modelId, 3);
  EXPECT_EQ(s.printMode, 7);
  EXPECT_EQ(s.selectorA, 3);
  EXPECT_EQ(s.selectorE, 5);
  // Packing the selectors again by the kind 2 rule must give 0x0A0000E3, or the settings would
  // select a different set from the one reported.
  EXPECT_EQ(IdentifierOf(2, s), choice.set->identifier);
  EXPECT_EQ(s.brightness, -20);
  EXPECT_EQ(s.balanceM, -2);
  EXPECT_EQ(s.adjustMode, 1);  // balances need the adjustment switch
  EXPECT_EQ(s.matchingMethod, 2);
  EXPECT_EQ(s.inputGamma, 22);
  EXPECT_EQ(s.rgbOutput, 1);
  EXPECT_EQ(s.resolutionA, 1200);
  EXPECT_EQ(s.resolutionB, 600);
  EXPECT_EQ(s.maxLinePixels, 640);
  EXPECT_STREQ(s.databaseName, "y.db");
  EXPECT_STREQ(s.databaseDir, "/x");
}

TEST(JobOptionsTest, JobsPickTheFirstMatchingSet) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    int set;           // index in the sample model, -1: none matches
    const char* note;  // what standard error says of the choice ("": nothing)
  };
  // Where several sets match, the earliest wins: --bits 2 fits sets 1 and 2 and gives 1. A note is
  // expected when --method moves the choice or covers only some inks; --method 5 with --inks 6
  // gives none, as the ink count alone already leads to set 2.
  const Case cases[] = {
      {"no job options: the first set", {}, 0, ""},
      {"bit depth", {"--bits", "2"}, 1, ""},
      {"method of every ink", {"--method", "5", "--inks", "6"}, 2, ""},
      {"the method of the first set, by its other code", {"--method", "302"}, 0, ""},
      {"another method changes the set and says so",
       {"--method", "304"},
       1,
       "--method 304 (dot-history error diffusion) chooses set 0x00004042 (4 inks, 2-bit"},
      {"a method some inks use", {"--method", "7"}, 3, "(2 of 4 do); without --method"},
      {"mode flag", {"--mode-flag", "1"}, 1, ""},
      {"identifier", {"--set", "0x0A0000E3"}, 2, ""},
      {"raw selectors through the identifier rule",
       {"--mode", "2", "--selector-a", "2", "--mode-flag", "1"},
       1,
       ""},
      {"ink count none offers", {"--inks", "7"}, -1, ""},
      {"RGB output takes a three-ink set, which none is", {"--rgb"}, -1, ""},
      {"RGB output with a print mode takes that mode's set", {"--rgb", "--mode", "2"}, 0, ""},
      {"print mode none offers", {"--mode", "9"}, -1, ""},
      {"method none offers", {"--method", "306"}, -1, ""},
  };
  const Catalog catalog = SampleCatalog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Options o = Parse(c.args);
    JobChoice choice;
    std::string error;
    const bool chosen = ChooseJob(o, catalog, 100, "s.db", "", &choice, &error);
    if (c.set < 0) {
      EXPECT_FALSE(chosen);
      EXPECT_NE(error.find("no parameter set of model 3 matches"), std::string::npos) << error;
      // The refusal also lists the sets the model does have, so sets that were not asked for must
      // turn up in it.
      EXPECT_NE(error.find("0x0A0000E3 (6 inks, 2-bit"), std::string::npos) << error;
      // Each set's methods, with every code that names them.
      EXPECT_NE(error.find("0x00000104 (4 inks, 1-bit, print mode 8, mode flag 0; table error "
                           "diffusion (code 302), per-level error diffusion (code 7))"),
                std::string::npos)
          << error;
      continue;
    }
    // A failure here ends the whole test, not just this case, because the checks below dereference
    // choice.set.
    ASSERT_TRUE(chosen) << error;
    if (*c.note == '\0') {
      EXPECT_EQ(choice.note, "");
    } else {
      EXPECT_NE(choice.note.find(c.note), std::string::npos) << choice.note;
    }
    EXPECT_EQ(choice.set, &catalog.models[0].sets[static_cast<size_t>(c.set)]);
    EXPECT_EQ(IdentifierOf(2, choice.settings), choice.set->identifier);
    // No case here gives balances, so the adjustment switch stays at 0; --balance in the test
    // above turns it to 1.
    EXPECT_EQ(choice.settings.adjustMode, 0);
    const char* directory = choice.settings.databaseDir;  // a packed field: copy it first
    EXPECT_EQ(directory, nullptr);
  }
}

TEST(JobOptionsTest, BadInputNamesTheArgument) {
  const std::vector<std::vector<std::string>> bad = {
      {"--bits", "3"},    {"--gamma", "2.0"},     {"--balance", "1,2,3"},
      {"--threads", "0"}, {"--frobnicate"},       {"a.png", "b.png"},
      {"--model"},        {"--brightness", "99"}, {"--matching", "1"},
      {"--adjust", "9"},  {"--threads", "010x"}};
  for (const auto& args : bad) {
    Options o;
    std::string error;
    EXPECT_FALSE(ParseOptions(args, &o, &error)) << args[0];
    // The culprit is the first argument in every row but one: "a.png" is a fine input, and the
    // second file name is the one too many.
    EXPECT_NE(error.find(args[0] == "a.png" ? "b.png" : args[0]), std::string::npos) << error;
  }
  Options o;
  JobChoice choice;
  std::string error;
  // The name has 25 characters. The catalog is a temporary that dies with this statement, so
  // afterwards only the error text may be read, not choice.set.
  EXPECT_FALSE(ChooseJob(o, SampleCatalog(), 10, "a-name-of-twenty-chars.db", "", &choice, &error));
  EXPECT_NE(error.find("longer than 19"), std::string::npos) << error;
  o.model = 9;
  EXPECT_FALSE(ChooseJob(o, SampleCatalog(), 10, "s.db", "", &choice, &error));
  EXPECT_NE(error.find("no parameter set table for model 9"), std::string::npos) << error;
}

TEST(JobOptionsTest, HelpNamesEveryOption) {
  const std::string help = HelpText("sample.db");
  // Walking the real option table makes this test fail when an option is added without its help
  // text.
  for (const cli::OptionDef& option : OptionTable()) {
    const std::string name = option.name;
    const bool selector = name.rfind("selector-", 0) == 0;  // listed as --selector-a..-e
    EXPECT_NE(help.find(selector ? "--selector-a..-e" : "--" + name), std::string::npos) << name;
    // A key below 128 is an ASCII character and doubles as the short form, so help must show it in
    // front of the long name. Larger keys have no letter to look for.
    if (option.key < 128) {
      EXPECT_NE(help.find(std::string("-") + static_cast<char>(option.key) + ", --" + name),
                std::string::npos)
          << name;
    }
  }
}

TEST(JobOptionsTest, ColourSettingsTheLibraryIgnoresAreRefused) {
  struct Case {
    std::vector<std::string> args;
    uint32_t formatFlags;
    const char* error;  // "": accepted
  };
  constexpr uint32_t kNoBlackBalance = 1u << 16, kMeasuredCmy = 1u << 18;
  // Gamma shows the pattern: alone it is refused, with --matching 0 or the measured CMY flag it
  // counts, and balances beside that flag get it refused again. The fourth balance value is black,
  // so under kNoBlackBalance 0,0,0,5 fails while 5,0,0,0 passes.
  const Case cases[] = {
      {{"--balance", "5,0,0,0"}, 0, ""},
      {{"--balance", "5,0,0,0", "--adjust", "0"}, 0, "--balance: has no effect with --adjust 0"},
      {{"--matching", "3", "--adjust", "0"}, 0, "--matching: has no effect with --adjust 0"},
      {{"--balance", "5,0,0,0", "--mode-flag", "1"}, 0, "this one has mode flag 1"},
      {{"--balance", "0,0,0,5"}, kNoBlackBalance, "ignore the black balance"},
      {{"--balance", "5,0,0,0"}, kNoBlackBalance, ""},
      {{"--gamma", "2.2"}, 0, "--gamma: has no effect on this job"},
      {{"--gamma", "2.2", "--matching", "0"}, 0, ""},
      {{"--gamma", "1.8"}, kMeasuredCmy, ""},
      {{"--gamma", "1.8", "--balance", "1,1,1,1"}, kMeasuredCmy, "turn the measured table off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    // Built anew for each case, since the flags and table ids are written into it.
    Catalog catalog = SampleCatalog();
    catalog.models[0].formatFlags = c.formatFlags;
    // Every set gets the id because the rows do not all land on the same one: --mode-flag 1 leads
    // to set 1, the others to set 0.
    for (CatalogSet& set : catalog.models[0].sets) set.lutIdDefault = 100;
    const Options o = Parse(c.args);
    JobChoice choice;
    std::string error;
    const bool chosen = ChooseJob(o, catalog, 10, "s.db", "", &choice, &error);
    EXPECT_EQ(chosen, *c.error == '\0') << error;
    if (!chosen) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace dotprint
