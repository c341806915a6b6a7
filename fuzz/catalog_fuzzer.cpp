// dotprint's catalog of parameter sets on a fuzzed database file: the
// directory walk, every table's layout and every record's decoding, then the
// listing and the identifier each set is chosen by.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzzcheck.h"
#include "paramsetcatalog.h"

namespace {

constexpr size_t kMaxFileBytes = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxFileBytes) return 0;
  const std::vector<uint8_t> file(data, data + size);
  dotprint::Catalog catalog;
  std::string error;
  if (!dotprint::ReadCatalogBytes(file, "fuzz.db", &catalog, &error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  size_t sets = 0;
  for (const dotprint::CatalogModel& model : catalog.models) {
    FUZZ_CHECK(model.sets.empty() || (model.kind >= 0 && model.kind <= 2));
    sets += model.sets.size();
    // Every record of a table lies inside the file.
    FUZZ_CHECK(sets <= size / 4);
    for (const dotprint::CatalogSet& set : model.sets) {
      const std::string text = dotprint::DescribeSet(model, set, set.profileName1);
      fuzzing::TouchBytes(text.data(), text.size());
      JobSettings settings;
      std::memset(&settings, 0, sizeof settings);
      dotprint::ApplyIdentifier(model, set, &settings);
      // The settings a set is listed with select it again, unless its
      // identifier holds bits no job sets.
      const uint32_t used = model.kind == 2 ? 0x1FFFFFFFu : 0x00FFFFFFu;
      if ((set.identifier & ~used) == 0)
        FUZZ_CHECK(dotprint::IdentifierOf(model.kind, settings) == set.identifier);
    }
  }
  return 0;
}
