// Each shared library exports exactly the names it implements, no others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> ReadList(const std::string& path) {
  std::ifstream in(path);
  std::set<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) names.insert(line);
  }
  return names;
}

std::set<std::string> DynamicSymbols(const std::string& library) {
  const std::string command = "nm -D --defined-only --format=posix '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  std::set<std::string> names;
  if (pipe == nullptr) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string name, type;
    fields >> name >> type;
    // The version node itself shows up as an absolute symbol.
    if (type == "A") continue;
    // Versioned names print as name@@VERSION; the list holds bare names.
    names.insert(name.substr(0, name.find('@')));
  }
  pclose(pipe);
  return names;
}

TEST(ExportedSymbols, ChromexaMatchesItsList) {
  EXPECT_EQ(DynamicSymbols(CHROMEXA_LIBRARY), ReadList(CHROMEXA_EXPORTS));
}

TEST(ExportedSymbols, DotruneMatchesItsList) {
  EXPECT_EQ(DynamicSymbols(DOTRUNE_LIBRARY), ReadList(DOTRUNE_EXPORTS));
}

}  // namespace
