// Output files written under a temporary name beside their final one and
// renamed only when the whole run has succeeded, so that a failed or
// interrupted run leaves earlier results as they were. Every write is
// checked; a temporary file not committed is removed when its OutputFile
// goes, at exit, and on SIGINT or SIGTERM.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace toolsupport {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file for `path`. A path that names an existing
  // file other than a regular one (a device, a pipe) is written in place.
  bool Open(const std::string& path, std::string* error);
  // The open stream, for writers that take a FILE (libpng).
  std::FILE* stream() const { return file_; }
  bool Write(const void* data, size_t size, std::string* error);
  bool Write(const std::string& text, std::string* error) {
    return Write(text.data(), text.size(), error);
  }
  // Flushes and closes the file, checking both, and gives it its final name,
  // or, after HoldOutputsUntilCommit, leaves that to CommitOutputs.
  bool Finish(std::string* error);
  // Closes and removes the temporary file (nothing once finished).
  void Discard();
  const std::string& path() const { return path_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  int slot_ = -1;  // in the table of pending files; -1 when written in place
};

// A scratch file of the run's own (standard input spooled to disk), made
// from `pattern` (ending in XXXXXX) and removed like a temporary output: by
// Remove, when the object goes, at exit and on SIGINT or SIGTERM.
class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile() { Remove(); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // The file's open descriptor, or -1 with *error saying why.
  int Create(const std::string& pattern, std::string* error);
  const std::string& path() const { return path_; }
  void Remove();

 private:
  std::string path_;
  int slot_ = -1;
};

// From now on finished outputs wait under their temporary names until
// CommitOutputs, so that a run puts all its results in place or none.
void HoldOutputsUntilCommit();
// Gives every finished output its final name; false, naming the file, on the
// first rename that fails (the outputs not yet renamed are then removed).
bool CommitOutputs(std::string* error);
// Removes every temporary output not committed yet. Safe in a signal handler.
void DiscardOutputs();
// Removes the temporary outputs at exit and on SIGINT and SIGTERM (which then
// end the process as they would have).
void DiscardOutputsOnExit();

// Writes `text` to `path` through an OutputFile.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string* error);

}  // namespace toolsupport
