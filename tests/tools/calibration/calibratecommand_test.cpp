// paramdb calibrate as a command: the measured black wedge replaces the
// black curve of the set's tone-curve table and nothing else, the new
// description builds into a sound database; the report's limit and the
// usage and description errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cgatstable.h"
#include "tests/support/tempdir.h"

namespace {

int RunIn(const testsupport::TempDir& dir, const std::string& command) {
  const int status =
      std::system(("cd '" + dir.path() + "' && " + command + " >log.txt 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Log(const testsupport::TempDir& dir) {
  std::ifstream in(dir.File("log.txt"));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

nlohmann::json Curves(const std::string& path, int table) {
  const nlohmann::json d = nlohmann::json::parse(std::ifstream(path));
  for (const auto& t : d.at("halftoneTables")) {
    if (t.at("id") == table) return t.at("toneCurves").at("curves");
  }
  return nullptr;
}

// A black wedge whose lightness falls with the square root of the input.
void WriteWedge(const std::string& path) {
  cgats::Table t("CTI3",
                 {"SAMPLE_ID", "CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K", "LAB_L", "LAB_A", "LAB_B"});
  t.SetKeyword("COLOR_REP", "CMYK_LAB");
  for (int k = 0; k <= 20; ++k) {
    const double u = k / 20.0;
    t.AddRow({std::to_string(k + 1), "0", "0", "0", cgats::FormatNumber(100 * u),
              cgats::FormatNumber(95 - 80 * std::sqrt(u)), "0", "0"});
  }
  std::string error;
  ASSERT_TRUE(t.Save(path, &error)) << error;
}

const std::string kParamdb = PARAMDB_COMMAND;
const std::string kSample = SAMPLE_DESCRIPTION;

TEST(CalibrateCommand, ReplacesTheMeasuredInksCurveAndBuilds) {
  testsupport::TempDir dir;
  WriteWedge(dir.File("wedge.ti3"));
  ASSERT_EQ(RunIn(dir, kParamdb + " calibrate " + kSample +
                           " --measured wedge.ti3 --tone-table 1 -o new.json --database new.db"),
            0)
      << Log(dir);
  const nlohmann::json before = Curves(kSample, 1), after = Curves(dir.File("new.json"), 1);
  ASSERT_EQ(before.size(), after.size());
  for (size_t k = 0; k < before.size(); ++k) {
    const int component = before[k].value("component", static_cast<int>(k));
    if (component != 3) {
      EXPECT_EQ(after[k], before[k]) << "component " << component;
      continue;
    }
    const auto& values = after[k].at("values");
    ASSERT_EQ(values.size(), 256u);
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), 4080);
    for (size_t i = 1; i < 256; ++i) EXPECT_GE(values[i], values[i - 1]);
    // Darkness rises with the square root, so the curve holds the ink back:
    // at half input, a quarter of the way along the old curve's input.
    EXPECT_LT(values[128].get<int>(), 2040);
  }
  EXPECT_EQ(RunIn(dir, kParamdb + " check new.db"), 0) << Log(dir);

  // The report alone: far from the target, so a limit fails.
  EXPECT_EQ(RunIn(dir, kParamdb + " calibrate --measured wedge.ti3"), 0) << Log(dir);
  EXPECT_NE(Log(dir).find("CMYK_K (component 3)"), std::string::npos) << Log(dir);
  EXPECT_EQ(RunIn(dir, kParamdb + " calibrate --measured wedge.ti3 --limit 1"), 1) << Log(dir);
  EXPECT_NE(Log(dir).find("not within 1.00 L*"), std::string::npos) << Log(dir);
}

TEST(CalibrateCommand, RefusesWhatItCannotDo) {
  testsupport::TempDir dir;
  WriteWedge(dir.File("wedge.ti3"));
  std::ofstream(dir.File("broken.ti3")) << "CTI3\nNUMBER_OF_SETS 4\n";
  struct Case {
    std::string args;
    int status;
    const char* what;
  };
  const Case cases[] = {
      {kSample + " --measured wedge.ti3 -o new.json", 2, "--tone-table"},
      {kSample + " --measured wedge.ti3 --tone-table 1", 2, "-o NEW.json"},
      {kSample + " -o new.json", 2, "nothing to do"},
      {kSample + " --profile p.icc -o new.json", 2, "--ink-table"},
      {"--measured wedge.ti3 --tone-table x", 2, "table id"},
      {kSample + " --measured wedge.ti3 --tone-table 99 -o new.json", 1, "no halftone table 99"},
      {kSample + " --measured wedge.ti3 --tone-table 10 -o new.json", 1, "toneCurves"},
      {kSample + " --profile p.icc --ink-table 9999 -o new.json", 1, "no colour table 9999"},
      {"--measured broken.ti3", 1, "broken.ti3"},
      {"--measured missing.ti3", 1, "missing.ti3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunIn(dir, kParamdb + " calibrate " + c.args), c.status) << c.args << "\n"
                                                                       << Log(dir);
    EXPECT_NE(Log(dir).find(c.what), std::string::npos) << c.args << "\n" << Log(dir);
  }
}

}  // namespace
