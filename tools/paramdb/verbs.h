// The verbs of paramdb. Each takes the words after its name, parses them with
// cli::ParseCommandLine (its own --help included) and returns the exit status
// (0 done, 1 failed, 2 usage error). A verb in a source file of its own is
// declared here and gets one line in the table of paramdbmain.cpp.
#pragma once

#include <string>
#include <vector>

namespace paramdb {

using VerbFunction = int (*)(const std::vector<std::string>& args);

int GrayRampVerb(const std::vector<std::string>& args);
int PpdVerb(const std::vector<std::string>& args);

}  // namespace paramdb
