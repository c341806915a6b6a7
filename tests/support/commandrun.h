// Runs a command line through the shell and keeps its exit status and what it
// wrote to standard output and standard error together.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct CommandRun {
  int status;  // the exit status, -1 when the command died of a signal
  std::string output;
};

CommandRun RunShell(const std::string& commandLine);

// One line of a table of command lines: the words after the command, the
// exit status expected, the words the output must hold.
struct CommandCase {
  std::string args;
  int status;
  std::vector<std::string> words;
};

// Runs `command` with each case's words and checks status and words; a usage
// error (status 2) must give `hint` exactly once, any other run never.
void ExpectCommandTable(const std::string& command, const std::vector<CommandCase>& cases,
                        const std::string& hint);

}  // namespace testsupport
