// Command runs for the tests of the tools.
#include "tests/support/commandrun.h"

#include <sys/wait.h>

#include <cstdio>

namespace testsupport {

CommandRun RunShell(const std::string& commandLine) {
  CommandRun run{-1, {}};
  std::FILE* pipe = popen(("(" + commandLine + ") 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace testsupport
