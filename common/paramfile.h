// Read access to the parameter database file, named by a directory and a
// file name. Every failure is ERR_FILEIO.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/status.h"

namespace common {

inline constexpr uint32_t kPathBufferSize = 288;  // joined path with its NUL

struct ParamFile {
  char name[32];          // file name inside the directory, NUL-terminated
  std::FILE* handle;      // set by FileOpen; null when not open
  const char* directory;  // null = the name alone is the path
};

// Mode 0 reads, mode 1 reads and writes; the file must exist. The path is
// directory + "/" + name; one that does not fit kPathBufferSize is not opened.
[[nodiscard]] Status FileOpen(ParamFile* file, int16_t mode);
void FileClose(ParamFile* file);
// Exactly `count` bytes or ERR_FILEIO.
[[nodiscard]] Status FileRead(ParamFile* file, void* buffer, uint32_t count);
// Absolute position from the start of the file.
[[nodiscard]] Status FileSeek(ParamFile* file, uint32_t position);
// Size of the open file in bytes, so callers can bound what they read.
[[nodiscard]] Status FileSize(ParamFile* file, uint64_t* size);

// Fills `file` from a name field of `nameCapacity` bytes and a directory and
// opens it in mode 0. A name without a NUL in its field, or longer than the
// ParamFile's name, is ERR_FILEIO.
[[nodiscard]] Status OpenDatabase(ParamFile* file, const char* name, uint32_t nameCapacity,
                                  const char* directory);

// Closes the file on every return path.
class ParamFileGuard {
 public:
  explicit ParamFileGuard(ParamFile* file) : file_(file) {}
  ~ParamFileGuard() { FileClose(file_); }
  ParamFileGuard(const ParamFileGuard&) = delete;
  ParamFileGuard& operator=(const ParamFileGuard&) = delete;

 private:
  ParamFile* file_;
};

}  // namespace common
