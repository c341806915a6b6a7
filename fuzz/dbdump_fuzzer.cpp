// paramdb dump on a fuzzed database file: a file whose directories are
// broken is refused with a message naming the offset; any other gives a
// description (every entry is rebuilt from it inside the dump, and kept raw
// where that does not give its bytes back).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbdump.h"
#include "fuzz/fuzzcheck.h"
#include "scrambling.h"

namespace {

// A dump rebuilds every entry to compare it; larger files add time, not paths.
constexpr size_t kMaxFileBytes = 1 << 13;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxFileBytes) return 0;
  const std::vector<uint8_t> file(data, data + size);
  std::vector<std::string> notes;
  nlohmann::ordered_json description;
  try {
    description = paramdb::DumpDatabase(file, paramdb::Unscrambler(), paramdb::Scrambler(), &notes);
  } catch (const std::runtime_error& e) {
    // Only the directory walk refuses a whole file, and it names the offset.
    FUZZ_CHECK(std::string(e.what()).rfind("offset ", 0) == 0);
    return 0;
  }
  const std::string text = paramdb::PrettyJson(description);
  FUZZ_CHECK(!text.empty());
  return 0;
}
