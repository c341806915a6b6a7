// Entry lookup: header word at the key's offset -> directory -> data block.
// Positions plus sizes are computed in 64 bits so nothing read from the file
// can wrap around.
#include "common/paramdb.h"

#include <cstring>

#include "common/byteorder.h"
#include "common/strutil.h"

namespace common {
namespace {

// Finds and loads entries by key and sub-key, from an open file (FindEntry, LoadEntry) or from an
// image in memory (ImageDirectory, ImageEntryAt). Both ways share the same fit checks and test a
// stored position before they read what it points to. InitEntry must fill the request before a
// load, and FreeEntry returns the memory afterwards. The file reader depends on the stream
// position, since the records and the data are each read from where the preceding word read
// stopped.
constexpr uint32_t kDirectoryRecordBytes = 12;

Status ReadWordAt(ParamFile* file, uint32_t position, uint64_t fileSize, uint32_t* word) {
  if (!WordFits(fileSize, position)) return ERR_FILEIO;
  RETURN_IF_ERROR(FileSeek(file, position));
  uint8_t bytes[4];
  RETURN_IF_ERROR(FileRead(file, bytes, sizeof bytes));
  *word = LoadLE32(bytes);  // file order is little-endian on every host
  return kOk;
}

}  // namespace

// In 32 bits, position 0xFFFFFFFE plus 4 would wrap to 2 and seem to fit.
bool WordFits(uint64_t fileSize, uint32_t position) {
  return static_cast<uint64_t>(position) + 4 <= fileSize;
}

// The 4 is the count word: a directory at 100 with 3 records needs 100 + 4 + 36 = 140 bytes.
bool DirectoryFits(uint64_t fileSize, uint32_t directory, uint32_t count) {
  return static_cast<uint64_t>(directory) + 4 +
             static_cast<uint64_t>(count) * kDirectoryRecordBytes <=
         fileSize;
}

bool DataFits(uint64_t fileSize, uint32_t position, uint32_t size) {
  return static_cast<uint64_t>(position) + 4 + size <= fileSize;
}

// The outputs are meaningful only with kNone; after a fault they can hold the refused values from
// the image.
EntryFault ImageDirectory(const uint8_t* image, uint64_t size, uint32_t key, uint32_t* directory,
                          uint32_t* count) {
  *directory = 0;
  *count = 0;
  if (!WordFits(size, key)) return EntryFault::kDirectoryOutside;
  *directory = LoadLE32(image + key);
  if (!WordFits(size, *directory)) return EntryFault::kDirectoryOutside;
  *count = LoadLE32(image + *directory);
  if (!DirectoryFits(size, *directory, *count)) return EntryFault::kDirectoryOverrun;
  return EntryFault::kNone;
}

// Does not check the record's own place, so directory and index must come from a directory that
// ImageDirectory accepted. Record 2 of a directory at 100 starts at 100 + 4 + 24 = 128.
EntryFault ImageEntryAt(const uint8_t* image, uint64_t size, uint32_t directory, uint32_t index,
                        ImageEntry* out) {
  std::memset(out, 0, sizeof *out);
  out->recordOffset =
      static_cast<uint64_t>(directory) + 4 + static_cast<uint64_t>(index) * kDirectoryRecordBytes;
  const uint8_t* const record = image + out->recordOffset;
  out->key = LoadLE32(record);
  out->subKey = LoadLE32(record + 4);
  out->position = LoadLE32(record + 8);
  if (!WordFits(size, out->position)) return EntryFault::kPositionOutside;
  out->size = LoadLE32(image + out->position);
  out->dataOffset = static_cast<uint64_t>(out->position) + 4;
  if (!DataFits(size, out->position, out->size)) return EntryFault::kDataOverrun;
  return EntryFault::kNone;
}

void InitEntry(ParamEntry* entry, const char* tag, uint32_t key, uint16_t subKey,
               uint32_t swapUnit) {
  std::memset(entry, 0, sizeof *entry);
  const int32_t length = BoundedLength(tag, sizeof entry->tag);
  if (length > 0) std::memcpy(entry->tag, tag, static_cast<size_t>(length));
  entry->key = key;
  entry->subKey = subKey;
  entry->swapUnit = swapUnit;
}

int32_t FindEntry(ParamFile* file, ParamEntry* entry) {
  uint64_t fileSize = 0;
  RETURN_IF_ERROR(FileSize(file, &fileSize));
  RETURN_IF_ERROR(FileSeek(file, 0));

  uint32_t directory = 0;
  RETURN_IF_ERROR(ReadWordAt(file, entry->key, fileSize, &directory));
  uint32_t count = 0;
  RETURN_IF_ERROR(ReadWordAt(file, directory, fileSize, &count));
  const uint64_t directoryBytes = static_cast<uint64_t>(count) * kDirectoryRecordBytes;
  // A directory that cannot fit in the file could never be read: refuse it
  // before allocating anything for it.
  if (!DirectoryFits(fileSize, directory, count)) return ERR_FILEIO;
  // In a file beyond 4 GiB the directory could still be too large for one read.
  if (directoryBytes > UINT32_MAX) return ERR_FILEIO;
  // An empty directory fails like a missing entry, before any allocation.
  if (count == 0) return ERR_FILEIO;

  MemBlock records{};
  if (MemAlloc(static_cast<uint32_t>(directoryBytes), &records) != kOk) return ERR_NOMEMORY;
  MemBlockGuard recordsGuard(&records);
  auto* const table = static_cast<const uint8_t*>(MemLock(&records));
  // No seek is needed: reading the count word left the file at the first record.
  RETURN_IF_ERROR(FileRead(file, MemLock(&records), static_cast<uint32_t>(directoryBytes)));

  bool found = false;
  uint32_t dataPosition = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* const record = table + static_cast<uint64_t>(i) * kDirectoryRecordBytes;
    // The first match wins if records repeat. A stored sub-key of 0x000103E9 matches a request for
    // 0x03E9.
    if (LoadLE32(record) == entry->key && (LoadLE32(record + 4) & 0xFFFFu) == entry->subKey) {
      dataPosition = LoadLE32(record + 8);
      found = true;
      break;
    }
  }
  if (!found) return ERR_FILEIO;

  uint32_t size = 0;
  RETURN_IF_ERROR(ReadWordAt(file, dataPosition, fileSize, &size));
  // A size beyond the end of the file could never be read in full.
  if (!DataFits(fileSize, dataPosition, size)) return ERR_FILEIO;
  // The size shares its return value with the negative error codes, so 2 GiB or more cannot be
  // reported.
  if (size > static_cast<uint32_t>(INT32_MAX)) return ERR_FILEIO;
  return static_cast<int32_t>(size);
}

Status LoadEntry(ParamFile* file, ParamEntry* entry) {
  const int32_t size = FindEntry(file, entry);
  if (size < 0) return size;
  // Drops what the entry held without freeing it, so a loaded entry must go through FreeEntry
  // before it is loaded again.
  entry->block = MemBlock{};
  entry->data = nullptr;
  entry->size = 0;
  if (size == 0) return kOk;  // empty entry; consumers reject what is too short for them
  if (MemAlloc(static_cast<uint32_t>(size), &entry->block) != kOk) return ERR_NOMEMORY;
  entry->data = static_cast<uint8_t*>(MemLock(&entry->block));
  if (FileRead(file, entry->data, static_cast<uint32_t>(size)) != kOk) {
    MemFree(&entry->block);
    entry->data = nullptr;
    return ERR_FILEIO;
  }
  if (HostIsBigEndian() != 0 && (entry->swapUnit == 2 || entry->swapUnit == 4)) {
    SwapBytes(entry->data, static_cast<uint32_t>(size), static_cast<uint16_t>(entry->swapUnit));
  }
  // Set last, so a failed allocation or read leaves size at 0.
  entry->size = static_cast<uint32_t>(size);
  return kOk;
}

// A second call does nothing, because MemFree empties the block; size keeps its old value.
void FreeEntry(ParamEntry* entry) {
  MemFree(&entry->block);
  entry->data = nullptr;
}

}  // namespace common
