// A private directory per fuzzing process that holds the database file of
// the current input, because the libraries only read databases from files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

class ScratchDatabase {
 public:
  ScratchDatabase();  // aborts when no directory can be made
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  // Replaces the file's contents; aborts on failure (the harness is broken then).
  void Write(const uint8_t* data, size_t size) const;
  const char* directory() const { return directory_.c_str(); }
  const char* name() const;

  // One per process, made on first use.
  static const ScratchDatabase& Instance();

 private:
  std::string directory_;
  std::string path_;
};

}  // namespace fuzzing
