// Writer of parameter database files.
#include "databasewriter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "bytewriter.h"

namespace dbwriter {

// Collects entries in memory and lays them out as one database file, with plain byte-file helpers
// beside it. Add only stores entries, duplicates included; Build works out every position from the
// finished list, so entries may be added in any key order and Build may be called again after more
// are added. The key check matters to Build, which uses the key itself as the byte offset of that
// directory's header word.
void DatabaseWriter::Add(uint32_t key, uint32_t subKey, std::vector<uint8_t> data) {
  if (key != kKeyParamSet && key != kKeyColor && key != kKeyHalftone) {
    throw std::invalid_argument("database key must be 8, 16 or 20, not " + std::to_string(key));
  }
  entries_.push_back({key, subKey, std::move(data)});
}

std::vector<uint8_t> DatabaseWriter::Build() const {
  static constexpr uint32_t kKeys[] = {kKeyParamSet, kKeyColor, kKeyHalftone};
  ByteWriter out;
  out.Text("PCDB", 4);
  out.U32(1);
  out.Zeros(kHeaderBytes - 8);

  // Positions are fixed before anything is written. Each directory takes a 4-byte count plus 12
  // bytes per entry, and a key without entries still gets its count of 0. A single colour entry
  // gives 24 + 4 + 16 + 4 = 48 as the start of the data.
  uint64_t dataStart = kHeaderBytes;
  for (const uint32_t key : kKeys) {
    uint64_t n = 0;
    for (const auto& e : entries_) n += e.key == key ? 1 : 0;
    dataStart += 4 + 12 * n;
  }
  std::vector<uint32_t> positions;
  // Summed in 64 bits so that the size check below sees the true total; the narrowed positions are
  // used only once that check has passed.
  uint64_t position = dataStart;
  for (const auto& e : entries_) {
    positions.push_back(static_cast<uint32_t>(position));
    position += 4 + e.data.size();
  }
  if (position > 0xFFFFFFFFull) throw std::length_error("database larger than 4 GiB");

  for (const uint32_t key : kKeys) {
    // The directory starts at the current end of the output, and its offset goes into the header
    // word reserved earlier.
    out.PatchU32(key, static_cast<uint32_t>(out.size()));
    uint32_t n = 0;
    for (const auto& e : entries_) n += e.key == key ? 1 : 0;
    out.U32(n);
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].key != key) continue;
      out.U32(entries_[i].key);
      out.U32(entries_[i].subKey);
      out.U32(positions[i]);
    }
  }
  // This must follow the same order and sizes as the loop that filled `positions`, or the
  // directories would point at the wrong blocks.
  for (const auto& e : entries_) {
    out.U32(static_cast<uint32_t>(e.data.size()));
    out.Bytes(e.data);
  }
  return out.Take();
}

// Build() finishes before the file is opened, so if it throws, an existing file at `path` is left
// as it was.
void DatabaseWriter::WriteFile(const std::string& path) const { WriteBytes(path, Build()); }

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot create " + path);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings a late write error to light; the stream's destructor would drop it
  // silently.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

// stdio, not a stream: a stream throws from deep inside on some read errors
// (a directory), where this says what went wrong.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  // Reads errno when called, so it has to run directly after the failing call. It always throws,
  // and the callers rely on that to stop.
  const auto fail = [&](const char* what) {
    throw std::runtime_error(path + ": " + what + ": " + std::strerror(errno));
  };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) fail("cannot open");
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) != 0) fail("cannot read");
  if (S_ISDIR(info.st_mode)) {
    // fstat succeeded and so left no error code for this case; errno is set by hand to give the
    // message its reason.
    errno = EISDIR;
    fail("cannot read");
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  // fread returns 0 both at the end of the file and on an error, and only ferror tells them apart.
  // An empty file yields an empty vector.
  if (std::ferror(file.get())) fail("cannot read");
  return bytes;
}

}  // namespace dbwriter
