// The parameter database reader: finds one entry by key and sub-key and loads
// it into a memory block. The file is untrusted: every count, position and
// size is checked against the file's length before it is used.
#pragma once

#include <cstdint>

#include "common/dbkeys.h"
#include "common/memblock.h"
#include "common/paramfile.h"
#include "common/status.h"

namespace common {

struct ParamEntry {
  char tag[32];     // "QVDB", "QVWC" or "QVHT"; informational only
  uint16_t subKey;  // compared with the low 16 bits of the stored sub-key
  uint32_t key;
  int32_t status;     // last failed load, kept by callers
  uint32_t swapUnit;  // 2 or 4 swaps on a big-endian host; other values do not
  uint32_t size;      // bytes loaded
  uint8_t* data;      // the loaded bytes; null when none
  MemBlock block;     // owns the loaded bytes
};

// The checks on directories and entries, shared by the file reader below and
// by tools that walk a whole file held in memory. Sums are taken in 64 bits.
[[nodiscard]] bool WordFits(uint64_t fileSize, uint32_t position);
[[nodiscard]] bool DirectoryFits(uint64_t fileSize, uint32_t directory, uint32_t count);
[[nodiscard]] bool DataFits(uint64_t fileSize, uint32_t position, uint32_t size);

// Why a directory or an entry of a file image is refused.
enum class EntryFault : int32_t {
  kNone,
  kDirectoryOutside,  // the key's header word or the directory's count word
  kDirectoryOverrun,  // the directory's records run past the end
  kPositionOutside,   // an entry's size word lies outside the file
  kDataOverrun,       // an entry's data runs past the end
};

// One directory record of a file image and the entry it locates.
struct ImageEntry {
  uint32_t key;
  uint32_t subKey;        // as stored (32 bits)
  uint64_t recordOffset;  // of the directory record
  uint32_t position;      // of the entry's size word
  uint64_t dataOffset;    // of the entry's first data byte
  uint32_t size;          // data bytes
};

// The directory of `key` in a file image of `size` bytes.
[[nodiscard]] EntryFault ImageDirectory(const uint8_t* image, uint64_t size, uint32_t key,
                                        uint32_t* directory, uint32_t* count);
// Record `index` (below the directory's count) and its entry.
[[nodiscard]] EntryFault ImageEntryAt(const uint8_t* image, uint64_t size, uint32_t directory,
                                      uint32_t index, ImageEntry* out);

// Fills a request; everything else starts empty.
void InitEntry(ParamEntry* entry, const char* tag, uint32_t key, uint16_t subKey,
               uint32_t swapUnit);

// Data size of the entry, or ERR_FILEIO / ERR_NOMEMORY; leaves the file at
// the entry's first data byte.
[[nodiscard]] int32_t FindEntry(ParamFile* file, ParamEntry* entry);
// Loads the entry's bytes (a size-0 entry loads as empty, size 0).
[[nodiscard]] Status LoadEntry(ParamFile* file, ParamEntry* entry);
void FreeEntry(ParamEntry* entry);

// Frees the entry on every return path.
class EntryGuard {
 public:
  explicit EntryGuard(ParamEntry* entry) : entry_(entry) {}
  ~EntryGuard() { FreeEntry(entry_); }
  EntryGuard(const EntryGuard&) = delete;
  EntryGuard& operator=(const EntryGuard&) = delete;

 private:
  ParamEntry* entry_;
};

}  // namespace common
