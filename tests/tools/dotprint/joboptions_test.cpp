// Options and the choice of parameter set: each option lands in its
// JobSettings field, a job picks the first matching set and fills the fields
// that make the libraries select it, and bad input names the argument.
#include "joboptions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dotprint {
namespace {

Options Parse(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  EXPECT_TRUE(ParseOptions(args, &o, &error)) << error;
  return o;
}

Catalog SampleCatalog() {
  Catalog catalog;
  CatalogModel model;
  model.modelId = 3;
  model.kind = 2;
  auto set = [](uint32_t id, int inks, uint32_t bits) {
    CatalogSet s;
    s.identifier = id;
    for (int c = 0; c < inks; ++c) {
      s.components[c].outputBits = bits;
      s.components[c].methodCode = bits == 2 ? 5 : 1;
    }
    return s;
  };
  // identifier: selectorA | printMode << 5 | flag << 14 | selectorB << 16 | selectorE << 25
  model.sets = {set(1 | 2 << 5, 4, 1), set(2 | 2 << 5 | 1u << 14, 4, 2),
                set(3 | 7 << 5 | 5u << 25, 6, 2)};
  catalog.models.push_back(model);
  return catalog;
}

TEST(JobOptionsTest, OptionsFillTheirFields) {
  const Options o = Parse({"photo.png",    "--model",    "3",         "--mode=7",
                           "--inks",       "6",          "--bits",    "2",
                           "--brightness", "-20",        "--balance", "1,-2,3,-4",
                           "--gamma",      "2.2",        "--rgb",     "--resolution",
                           "1200x600",     "--threads",  "3",         "-o",
                           "res",          "--database", "/x/y.db",   "--chart-size",
                           "640x480",      "--quiet"});
  EXPECT_EQ(o.input, "photo.png");
  EXPECT_EQ(*o.model, 3);
  EXPECT_EQ(*o.printMode, 7);
  EXPECT_EQ(*o.inks, 6);
  EXPECT_EQ(*o.bits, 2);
  EXPECT_EQ(o.brightness, -20);
  EXPECT_EQ(o.balance[3], -4);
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
  EXPECT_EQ(choice.set, &catalog.models[0].sets[2]);
  EXPECT_EQ(s.modelId, 3);
  EXPECT_EQ(s.printMode, 7);
  EXPECT_EQ(s.selectorA, 3);
  EXPECT_EQ(s.selectorE, 5);
  EXPECT_EQ(IdentifierOf(2, s), choice.set->identifier);
  EXPECT_EQ(s.brightness, -20);
  EXPECT_EQ(s.balanceM, -2);
  EXPECT_EQ(s.adjustMode, 1);  // balances need the adjustment switch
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
    int set;  // index in the sample model, -1: none matches
  };
  const Case cases[] = {
      {"no job options: the first set", {}, 0},
      {"bit depth", {"--bits", "2"}, 1},
      {"method of every ink", {"--method", "5", "--inks", "6"}, 2},
      {"mode flag", {"--mode-flag", "1"}, 1},
      {"identifier", {"--set", "0x0A0000E3"}, 2},
      {"raw selectors through the identifier rule",
       {"--mode", "2", "--selector-a", "2", "--mode-flag", "1"},
       1},
      {"ink count none offers", {"--inks", "7"}, -1},
      {"print mode none offers", {"--mode", "9"}, -1},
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
      EXPECT_NE(error.find("0x0A0000E3 (6 inks, 2-bit"), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(chosen) << error;
    EXPECT_EQ(choice.set, &catalog.models[0].sets[static_cast<size_t>(c.set)]);
    EXPECT_EQ(IdentifierOf(2, choice.settings), choice.set->identifier);
    EXPECT_EQ(choice.settings.adjustMode, 0);
    const char* directory = choice.settings.databaseDir;  // a packed field: copy it first
    EXPECT_EQ(directory, nullptr);
  }
}

TEST(JobOptionsTest, BadInputNamesTheArgument) {
  const std::vector<std::vector<std::string>> bad = {
      {"--bits", "3"},    {"--gamma", "2.0"},    {"--balance", "1,2,3"},
      {"--threads", "0"}, {"--frobnicate"},      {"a.png", "b.png"},
      {"--model"},        {"--brightness", "99"}};
  for (const auto& args : bad) {
    Options o;
    std::string error;
    EXPECT_FALSE(ParseOptions(args, &o, &error)) << args[0];
    EXPECT_NE(error.find(args[0] == "a.png" ? "b.png" : args[0]), std::string::npos) << error;
  }
  Options o;
  JobChoice choice;
  std::string error;
  EXPECT_FALSE(ChooseJob(o, SampleCatalog(), 10, "a-name-of-twenty-chars.db", "", &choice, &error));
  EXPECT_NE(error.find("longer than 19"), std::string::npos) << error;
  o.model = 9;
  EXPECT_FALSE(ChooseJob(o, SampleCatalog(), 10, "s.db", "", &choice, &error));
  EXPECT_NE(error.find("no parameter set table for model 9"), std::string::npos) << error;
}

}  // namespace
}  // namespace dotprint
