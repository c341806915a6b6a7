// paramdb's command line as a user types it: each line's exit status, the
// words its message must hold, and one hint per usage error.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/commandrun.h"
#include "tests/support/tempdir.h"

namespace {

size_t Count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST(ParamdbCommandLine, TableOfCommandLines) {
  testsupport::TempDir dir;
  const std::string sample = PARAMDB_SAMPLE_DB;
  const std::string json = PARAMDB_SAMPLE_JSON;
  struct Case {
    std::string args;
    int status;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"--version", 0, {"paramdb (printcore) "}},
      {"--help", 0, {"usage: paramdb build", "paramdb --version"}},
      {"", 2, {"names no verb", "usage: paramdb"}},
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const testsupport::CommandRun run = testsupport::RunShell(PARAMDB_TOOL " " + c.args);
    EXPECT_EQ(run.status, c.status) << run.output;
    for (const std::string& word : c.words) {
      EXPECT_NE(run.output.find(word), std::string::npos) << run.output;
    }
    if (c.status == 2) {
      EXPECT_EQ(Count(run.output, "--help"), 1u) << run.output;
    }
  }
  std::ifstream dumped(dir.File("dump.json"));
  std::string first;
  std::getline(dumped, first);
  EXPECT_EQ(first, "{");
}

}  // namespace
