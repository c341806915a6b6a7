// paramdb's command line as a user types it: each line's exit status, the
// words its message must hold, and one hint per usage error.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/commandrun.h"
#include "tests/support/tempdir.h"

namespace {

TEST(ParamdbCommandLine, TableOfCommandLines) {
  testsupport::TempDir dir;
  const std::string sample = PARAMDB_SAMPLE_DB;
  const std::string json = PARAMDB_SAMPLE_JSON;
  std::ofstream(dir.File("syntax.json")) << "{\n  \"models\": [\n    {\"model\": 1,}\n  ]\n}\n";
  std::ofstream(dir.File("text.db")) << "plain words, no parameter database at all\n";
  // No levels are given, so 17 per axis apply and a channel needs 17 * 17 * 17 = 4913 values, not
  // 4.
  std::ofstream(dir.File("grid.json"))
      << R"({"colorTables": [{"id": 5, "channels": [[1, 2, 3, 4]]}]})";
  // The text ends after 14 characters, so the fault is expected at column 15.
  std::ofstream(dir.File("job.json")) << "{\"modelId\": 1,";
  const std::vector<testsupport::CommandCase> cases = {
      {"--version", 0, {"paramdb (printcore) "}},
      {"--help", 0, {"usage: paramdb build", "paramdb --version"}},
      {"", 2, {"names no verb", "build, dump, check"}},
      {"frob", 2, {"unknown verb \"frob\""}},
      {"--frob", 2, {"unknown option \"--frob\""}},
      {"build x.json -o y.db --frob", 2, {"paramdb build: unknown option --frob"}},
      {"build x.json", 2, {"option --output", "required"}},
      {"build x.json -o", 2, {"option --output needs a value"}},
      {"build", 2, {"names no file"}},
      {"dump a.db b.db", 2, {"one database at a time"}},
      {"check --job", 2, {"option --job needs a value"}},
      {"check --jbo x " + sample, 2, {"unknown option --jbo"}},
      {"check --help", 0, {"usage: paramdb check", "--job JOB.json"}},
      {"check -- " + sample, 0, {"no problems"}},
      {"build - -o " + dir.File("stdin.db") + " <" + json, 0, {}},
      {"check " + dir.File("stdin.db"), 0, {"no problems"}},
      {"dump - -o - <" + sample + " >" + dir.File("dump.json"), 0, {}},
      {"check - <" + sample, 2, {"must be a file, not standard input"}},
      {"build " + dir.File("syntax.json") + " -o " + dir.File("x.db"),
       1,
       {dir.File("syntax.json") + ", line 3, column 17: not valid JSON: unexpected '}'"}},
      {"build " + dir.File("grid.json") + " -o " + dir.File("x.db"),
       1,
       {"a channel has 4 grid values; 17 levels per axis need 4913 (17^3)"}},
      {"check " + dir.File("text.db"), 1, {dir.File("text.db"), "not a parameter database"}},
      {"dump " + dir.File("text.db"), 1, {dir.File("text.db") + ": ", "not a parameter database"}},
      {"check " + sample + " --job " + dir.File("job.json"),
       1,
       {dir.File("job.json") + ": job, line 1, column 15: not valid JSON"}},
  };
  testsupport::ExpectCommandTable(PARAMDB_TOOL, cases, "--help shows the usage");

  // If the dump row left no file, first stays empty and the comparison fails.
  std::ifstream dumped(dir.File("dump.json"));
  std::string first;
  std::getline(dumped, first);
  EXPECT_EQ(first, "{");
}

}  // namespace
