// dotprint's command line as a user types it: each line's exit status, the
// words its message must hold, and one hint per usage error. Runs print the
// small test chart or a tiny image with the sample database.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/commandrun.h"
#include "tests/support/tempdir.h"

namespace {

TEST(DotprintCommandLine, TableOfCommandLines) {
  testsupport::TempDir dir;
  std::ofstream(dir.File("gray.pgm"), std::ios::binary) << "P5 4 2 255\n" << std::string(8, '\x80');
  const std::string out = " -o " + dir.File("out");
  const std::vector<testsupport::CommandCase> cases = {
      {"--version", 0, {"dotprint (printcore) "}},
      {"--help", 0, {"Usage: dotprint", "--threads N", "--version"}},
      {"-o", 2, {"option --output needs a value"}},
      {"--chart-size 64x48 --inks", 2, {"option --inks needs a value"}},
      {"--frob", 2, {"unknown option --frob"}},
      {"-qz", 2, {"unknown option -z"}},
      {"--quiet=yes", 2, {"option --quiet takes no value"}},
      {"--threads 8x", 2, {"--threads", "\"8x\""}},
      {"--gamma 1.4junk", 2, {"--gamma", "1.4junk"}},
      {"--brightness 5.5", 2, {"--brightness"}},
      {"--matching 1", 2, {"--matching: expects 0, 2 or 3"}},
      {"--adjust 9", 2, {"--adjust: expects 0, 1 or 2"}},
      {"--chart-size 64x2", 2, {"--chart-size"}},
      {"a.png b.png", 2, {"b.png", "only one input image"}},
      {"--chart-size 64x48 --threads 010 -qo " + dir.File("ten"), 0, {}},
      {"--chart-size=64x48 -q" + out + " -- " + dir.File("gray.pgm"), 0, {}},
      {"-q" + out + " - <" + dir.File("gray.pgm"), 0, {}},
      {"-q" + out + " - </dev/null", 1, {"standard input", "not a PNG"}},
  };
  testsupport::ExpectCommandTable(DOTPRINT_COMMAND, cases, "dotprint --help");

  // 010 is ten threads, not octal eight.
  std::ifstream summaryFile(dir.File("ten/summary.json"));
  ASSERT_TRUE(summaryFile) << "no summary";
  EXPECT_EQ(nlohmann::json::parse(summaryFile)["threads"], 10);
}

}  // namespace
