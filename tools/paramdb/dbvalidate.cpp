/*
 * Checks a database in two stages and traces a problem back to the JSON description it was built
 * from. The structural check runs first, and its problems end the work; otherwise the libraries
 * initialise the sets from a file on disk, which is a temporary copy when the caller has only
 * bytes. A problem's key and subkey, and for a model the start of its text, then lead to the
 * element of the description.
 */
#include "dbvalidate.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "librarycheck.h"
#include "scrambling.h"

namespace paramdb {
namespace {

// A private directory that holds one file and goes away with it.
class TemporaryCopy {
 public:
  explicit TemporaryCopy(const std::vector<uint8_t>& bytes) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "paramdb-validate-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a temporary directory to check the database in");
    dir_ = pattern;
    path_ = (dir_ / "check.db").string();
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream in a failed state, so this one test covers them
    // too.
    if (!out.flush()) throw std::runtime_error("cannot write " + path_);
  }
  ~TemporaryCopy() {
    std::error_code ignored;
    // The error_code form reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(dir_, ignored);
  }
  // Two copies would both remove the same directory.
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

// Index of the element of `list` whose `member` is `value`, or -1.
int IndexWith(const nlohmann::json& description, const char* list, const char* member,
              int64_t value) {
  if (!description.is_object() || !description.contains(list)) return -1;
  const nlohmann::json& items = description.at(list);
  if (!items.is_array()) return -1;
  for (size_t i = 0; i < items.size(); ++i) {
    const nlohmann::json& item = items[i];
    if (!item.is_object() || !item.contains(member)) continue;
    const nlohmann::json& v = item.at(member);
    int64_t number = 0;
    if (v.is_number_integer()) {
      number = v.get<int64_t>();
    } else if (v.is_string()) {
      try {
        // Base 0 accepts hex text, so "0x10" matches 16; text that is no number or is too large
        // throws and is skipped.
        number = std::stoll(v.get<std::string>(), nullptr, 0);
      } catch (const std::exception&) {
        continue;
      }
    } else {
      continue;
    }
    if (number == value) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::vector<Problem> ValidateDatabase(const std::vector<uint8_t>& file, const std::string& path) {
  std::vector<Problem> problems = CheckDatabase(file, Unscrambler(), {}).problems;
  // Only a structurally sound file goes through the libraries.
  if (!problems.empty()) return problems;
  if (!path.empty()) return InitialiseEverySet(path);
  // Lives until the return below has its result, so the file exists while the libraries read it.
  const TemporaryCopy copy(file);
  return InitialiseEverySet(copy.path());
}

// Falls back to the nearest enclosing place when no element matches.
std::string PlaceInDescription(const nlohmann::json& description, const Problem& problem) {
  std::string place = "description";
  const int64_t sub = problem.subKey & 0xFFFF;
  if (problem.key == 8) {
    // Model subkeys are the model number plus 1000: 1003 looks for model 3.
    const int model = IndexWith(description, "models", "model", sub - 1000);
    if (model < 0) return place;
    place += ".models[" + std::to_string(model) + "]";
    // Problems of one parameter set start "record N:".
    if (problem.what.rfind("record ", 0) == 0) {
      // The number starts after the 7 characters of "record " and ends at the colon: "record 3:"
      // gives .sets[3].
      place += ".sets[" + std::to_string(std::stoul(problem.what.substr(7))) + "]";
    }
  } else if (problem.key == 16 || problem.key == 20) {
    const char* list = problem.key == 16 ? "colorTables" : "halftoneTables";
    const int table = IndexWith(description, list, "id", sub);
    if (table >= 0) place += std::string(".") + list + "[" + std::to_string(table) + "]";
  }
  return place;
}

}  // namespace paramdb
