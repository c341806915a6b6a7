// Scratch directory under TMPDIR (or /tmp), removed when the process ends.
#include "fuzz/scratchdatabase.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzsettings.h"

namespace fuzzing {

ScratchDatabase::ScratchDatabase() {
  const char* const base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/printcore-fuzz-XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it needs a writable copy, and the
  // iterator range leaves out the terminating NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  FUZZ_CHECK(mkdtemp(buffer.data()) != nullptr);
  directory_ = buffer.data();
  path_ = directory_ + "/" + kScratchName;
}

ScratchDatabase::~ScratchDatabase() {
  // The file goes first because rmdir removes only an empty directory.
  std::remove(path_.c_str());
  rmdir(directory_.c_str());
}

void ScratchDatabase::Write(const uint8_t* data, size_t size) const {
  std::FILE* const file = std::fopen(path_.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  // An empty input skips fwrite, so data may be null; opening with "wb" has already truncated the
  // file.
  FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size);
  // Buffered bytes may reach the disk only here, so a write error can first show at close.
  FUZZ_CHECK(std::fclose(file) == 0);
}

const char* ScratchDatabase::name() const { return kScratchName; }

const ScratchDatabase& ScratchDatabase::Instance() {
  // Destroyed at normal exit; an abort skips the destructor and leaves the directory behind.
  static const ScratchDatabase instance;
  return instance;
}

}  // namespace fuzzing
