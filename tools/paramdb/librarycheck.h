// The check verb's second half: every parameter set of a database file
// initialised by the colour and the halftone library themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/paramset.h"
#include "dbcheck.h"
#include "dbdump.h"

namespace paramdb {

// JobSettings holds a 19-character file name: a longer one is read through
// a short copy in a private directory, removed again by the destructor.
class ShortName {
 public:
  explicit ShortName(const std::string& path);
  ~ShortName();
  ShortName(const ShortName&) = delete;
  ShortName& operator=(const ShortName&) = delete;
  const std::string& dir() const { return dir_; }
  const std::string& name() const { return name_; }

 private:
  std::filesystem::path temp_;
  std::string dir_, name_;
};

// A parameter set record that a job can select: the settings that select it
// (identifier fields, model, the database of a ShortName), the set, the
// table's entry, the record's byte offset in it, its index and identifier.
struct SelectableSet {
  const JobSettings& settings;
  const common::ParamSet& set;
  const FileEntry& table;
  uint64_t recordOffset;
  uint64_t record;
  uint32_t identifier;
};
using SetVisitor = std::function<void(const SelectableSet&)>;
void ForEachSelectableSet(const std::vector<FileEntry>& entries, const ShortName& where,
                          const SetVisitor& visit);

// For each record of each parameter set table of the file at `path`: a
// colour context (with each matching table the set names) and a halftone
// handle, tried with single- and double-width resolutions and, for group
// methods, component initialisation. Records that no variant initialises are
// reported with the statuses the libraries gave.
std::vector<Problem> InitialiseEverySet(const std::string& path);

// What the two libraries answer for `job` on the file at `path`: the status
// of the colour context and its output mode, the halftone initialisation
// result (largest output bits x 256 + components, or 0 for exported matrices).
// Every call that fails is also added to `failures`, named with its status.
std::vector<std::string> InitialiseJob(const std::string& path, const JobSettings& job,
                                       std::vector<Problem>* failures);

}  // namespace paramdb
