// Writer of parameter database files: a header locating one directory per
// key (8, 16, 20), the directories, then each entry's size and data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/dbkeys.h"

namespace dbwriter {

// The readers' keys, under the names the writer's users know.
inline constexpr uint32_t kKeyParamSet = common::KEY_PARAMSET;
inline constexpr uint32_t kKeyColor = common::KEY_COLOR;
inline constexpr uint32_t kKeyHalftone = common::KEY_HALFTONE;
inline constexpr uint32_t kHeaderBytes = 24;

struct DatabaseEntry {
  uint32_t key;
  uint32_t subKey;  // the reader compares its low 16 bits
  std::vector<uint8_t> data;
};

class DatabaseWriter {
 public:
  // Entries keep their order inside each key's directory; throws
  // std::invalid_argument for a key other than 8, 16 and 20.
  void Add(uint32_t key, uint32_t subKey, std::vector<uint8_t> data);
  const std::vector<DatabaseEntry>& entries() const { return entries_; }

  // The whole file. Layout: bytes 0-7 magic "PCDB" and version 1; header
  // words at 8, 16 and 20 locate the directories of those keys; the
  // directories follow in key order, then the data blocks in insertion order.
  std::vector<uint8_t> Build() const;
  // Writes Build() to `path`; throws std::runtime_error on failure.
  void WriteFile(const std::string& path) const;

 private:
  std::vector<DatabaseEntry> entries_;
};

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);

}  // namespace dbwriter
