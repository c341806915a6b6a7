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
      {"dump " + sample + " -o - >" + dir.File("dump.json"), 0, {}},
  };
  testsupport::ExpectCommandTable(PARAMDB_TOOL, cases, "--help shows the usage");

  std::ifstream dumped(dir.File("dump.json"));
  std::string first;
  std::getline(dumped, first);
  EXPECT_EQ(first, "{");
}

}  // namespace
