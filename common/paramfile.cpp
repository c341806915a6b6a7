// File access through the C library's streams: open existing files only,
// exact reads, absolute seeks.
#include "common/paramfile.h"

#include <climits>
#include <cstring>

#include "common/strutil.h"

namespace common {

Status FileOpen(ParamFile* file, int16_t mode) {
  const char* openMode = nullptr;
  if (mode == 0) {
    openMode = "rb";
  } else if (mode == 1) {
    openMode = "r+b";  // read and write; fails when the file does not exist
  } else {
    return ERR_FILEIO;
  }
  const int32_t nameLength = BoundedLength(file->name, sizeof file->name);
  if (nameLength < 0) return ERR_FILEIO;

  char path[kPathBufferSize];
  std::memset(path, 0, sizeof path);
  uint64_t needed = static_cast<uint64_t>(nameLength) + 1;  // with the NUL
  if (file->directory != nullptr) needed += std::strlen(file->directory) + 1;
  // A truncated path would name another file: refuse it instead.
  if (needed > kPathBufferSize) return ERR_FILEIO;
  if (file->directory != nullptr) {
    StrCopy(path, file->directory);
    StrAppend(path, "/");
    StrAppend(path, file->name);
  } else {
    StrCopy(path, file->name);
  }

  std::FILE* const handle = std::fopen(path, openMode);
  if (handle == nullptr) return ERR_FILEIO;
  file->handle = handle;
  return kOk;
}

void FileClose(ParamFile* file) {
  if (file->handle != nullptr) std::fclose(file->handle);
  file->handle = nullptr;
}

Status FileRead(ParamFile* file, void* buffer, uint32_t count) {
  if (file->handle == nullptr) return ERR_FILEIO;
  if (count == 0) return kOk;
  const size_t got = std::fread(buffer, 1, count, file->handle);
  return got == count ? kOk : ERR_FILEIO;
}

Status FileSeek(ParamFile* file, uint32_t position) {
  if (file->handle == nullptr) return ERR_FILEIO;
  // Where long is 32 bits, positions from 2 GiB up cannot be reached.
  const int64_t target = static_cast<int64_t>(position);
  if (target > static_cast<int64_t>(LONG_MAX)) return ERR_FILEIO;
  return std::fseek(file->handle, static_cast<long>(target), SEEK_SET) == 0 ? kOk : ERR_FILEIO;
}

Status FileSize(ParamFile* file, uint64_t* size) {
  if (file->handle == nullptr) return ERR_FILEIO;
  if (std::fseek(file->handle, 0, SEEK_END) != 0) return ERR_FILEIO;
  const long end = std::ftell(file->handle);
  if (end < 0) return ERR_FILEIO;
  *size = static_cast<uint64_t>(end);
  return kOk;
}

Status OpenDatabase(ParamFile* file, const char* name, uint32_t nameCapacity,
                    const char* directory) {
  std::memset(file, 0, sizeof *file);
  const int32_t length = BoundedLength(name, nameCapacity);
  if (length < 0 || static_cast<uint32_t>(length) >= sizeof file->name) return ERR_FILEIO;
  std::memcpy(file->name, name, static_cast<size_t>(length));
  file->directory = directory;
  return FileOpen(file, 0);
}

}  // namespace common
