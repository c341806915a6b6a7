// The dump verb: a parameter database read back into the JSON description
// that builds it again, byte for byte.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/paramset.h"
#include "containertree.h"

namespace paramdb {

// One entry of the file as the directories list it.
struct FileEntry {
  uint32_t key = 0;
  uint32_t subKey = 0;           // as stored (32 bits)
  uint64_t directoryOffset = 0;  // of its directory entry
  uint64_t dataOffset = 0;       // of its first data byte
  std::vector<uint8_t> data;
};

// Reads the header and the three directories; throws std::runtime_error
// naming the offset of the first fault.
std::vector<FileEntry> ReadEntries(const std::vector<uint8_t>& file);

// The head of a parameter set table entry, checked as the libraries check it.
common::TableFault TableLayoutOf(const std::vector<uint8_t>& table, common::TableLayout* layout);

// The description of the whole file. Entries that the schema cannot give
// exactly are kept as "raw" hex; `notes` receives one line for each, and one
// when the file's layout differs from the writer's (a build then gives the
// same entries in a different file layout).
nlohmann::ordered_json DumpDatabase(const std::vector<uint8_t>& file,
                                    const ContainerScrambler& unscramble,
                                    const ContainerScrambler& scramble,
                                    std::vector<std::string>* notes);

// JSON text with objects indented one space per level and arrays of plain
// values kept on lines of about 100 characters, so that grids stay readable.
std::string PrettyJson(const nlohmann::ordered_json& value);

}  // namespace paramdb
