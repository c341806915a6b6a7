// Runs a harness's entry point over files and directories named on the
// command line, without libFuzzer: the corpus becomes a regression test in
// every build, and a crash input can be replayed under a debugger.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool RunFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  // A copy of exactly the input's size, so reads past its end are caught as
  // they would be under libFuzzer.
  std::vector<uint8_t> exact(bytes);
  LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg)) {
      for (const auto& item : std::filesystem::directory_iterator(arg)) {
        if (item.is_regular_file()) files.push_back(item.path());
      }
    } else {
      files.push_back(arg);
    }
  }
  // Fixed order, so a failure names the same input on every run.
  std::sort(files.begin(), files.end());
  size_t run = 0;
  for (const auto& path : files) {
    if (!RunFile(path)) return 1;
    ++run;
  }
  std::printf("ran %zu inputs\n", run);
  return run == 0 ? 1 : 0;
}
