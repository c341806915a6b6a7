// Runs a command line through the shell and keeps its exit status and what it
// wrote to standard output and standard error together.
#pragma once

#include <string>

namespace testsupport {

struct CommandRun {
  int status;  // the exit status, -1 when the command died of a signal
  std::string output;
};

CommandRun RunShell(const std::string& commandLine);

}  // namespace testsupport
