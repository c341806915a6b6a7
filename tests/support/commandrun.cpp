// Command runs for the tests of the tools.
#include "tests/support/commandrun.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

namespace testsupport {

// The parentheses make 2>&1 cover the whole command line: for "a; b" the errors of both commands
// reach the pipe. If popen fails, the result keeps status -1 and empty output.
CommandRun RunShell(const std::string& commandLine) {
  CommandRun run{-1, {}};
  std::FILE* pipe = popen(("(" + commandLine + ") 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int status = pclose(pipe);
  // WEXITSTATUS yields 0 to 255, so -1 cannot be mistaken for an exit status.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

void ExpectCommandTable(const std::string& command, const std::vector<CommandCase>& cases,
                        const std::string& hint) {
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandRun run = RunShell(command + " " + c.args);
    EXPECT_EQ(run.status, c.status) << run.output;
    for (const std::string& word : c.words) {
      EXPECT_NE(run.output.find(word), std::string::npos) << run.output;
    }
    // Counts the occurrences instead of stopping at the first, so a hint printed twice fails too.
    size_t hints = 0;
    for (size_t at = run.output.find(hint); at != std::string::npos;
         at = run.output.find(hint, at + 1)) {
      ++hints;
    }
    if (c.status == 2) {
      EXPECT_EQ(hints, 1u) << run.output;
    } else {
      EXPECT_EQ(hints, 0u) << run.output;
    }
  }
}

}  // namespace testsupport
