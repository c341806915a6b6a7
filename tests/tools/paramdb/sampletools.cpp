// Helpers of the database tool tests.
#include "sampletools.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "bytewriter.h"
#include "containertree.h"
#include "databasewriter.h"
#include "dbcheck.h"
#include "scrambling.h"

namespace paramdbtest {

std::vector<uint8_t> SampleDatabase() { return dbwriter::ReadBytes(PARAMDB_SAMPLE_DB); }

// The settings object is dumped back to text because JobFromJson takes a string. A missing "name"
// or "job" throws through at(), while "init" and "query" are optional and default to false flags.
std::vector<SampleJob> SampleJobs() {
  std::ifstream file(PARAMDB_SAMPLE_JOBS);
  const nlohmann::json all = nlohmann::json::parse(file);
  std::vector<SampleJob> jobs;
  for (const auto& j : all.at("jobs")) {
    SampleJob job;
    job.name = j.at("name").get<std::string>();
    job.settings = paramdb::JobFromJson(j.at("job").dump());
    job.componentInit = j.value("init", "") == "component";
    job.query = j.value("query", false);
    jobs.push_back(job);
  }
  return jobs;
}

// The result refers into entries, so the vector must outlive it and stay unmodified. If several
// entries match, the first is returned.
const paramdb::FileEntry& EntryOf(const std::vector<paramdb::FileEntry>& entries, uint32_t key,
                                  uint32_t id) {
  for (const auto& e : entries) {
    if (e.key == key && (e.subKey & 0xFFFF) == id) return e;
  }
  throw std::runtime_error("no entry " + std::to_string(key) + "/" + std::to_string(id));
}

std::vector<int64_t> ToneCurveOf(const std::vector<paramdb::FileEntry>& entries, uint32_t id,
                                 uint32_t component) {
  const auto& e = EntryOf(entries, 20, id);
  // Without the container magic the data is flat: 256 16-bit values, 512 bytes, per component.
  // Level 10 of component 2 is read at 512 * 2 + 2 * 10 = 1044.
  if (dbwriter::ReadU32(e.data, 0) != paramdb::kContainerMagic) {
    std::vector<int64_t> curve;
    for (size_t i = 0; i < 256; ++i)
      curve.push_back(dbwriter::ReadU16(e.data, 512 * component + 2 * i));
    return curve;
  }
  // Decoding gets its own copy, which leaves the const entry untouched. Component containers start
  // at item 2; in each, item 1 is the component number and item 5 the curve.
  std::vector<uint8_t> copy = e.data;
  const auto set = paramdb::DecodeContainer(copy.data(), copy.size(), 0, paramdb::Unscrambler());
  for (size_t k = 2; k < set.items.size(); ++k) {
    const auto& c = *set.items[k].container;
    if (c.items[1].value == component) return c.items[5].elements;
  }
  throw std::runtime_error("no tone curve for component " + std::to_string(component));
}

// Entries are added in their original order, and edit may resize its data since Build runs last.
// If nothing matches, the file is rebuilt without an edit and without an error.
std::vector<uint8_t> WithEntry(const std::vector<uint8_t>& file, uint32_t key, uint32_t id,
                               const std::function<void(std::vector<uint8_t>&)>& edit) {
  dbwriter::DatabaseWriter db;
  for (const auto& e : paramdb::ReadEntries(file)) {
    std::vector<uint8_t> data = e.data;
    if (e.key == key && (e.subKey & 0xFFFF) == id) edit(data);
    db.Add(e.key, e.subKey, std::move(data));
  }
  return db.Build();
}

}  // namespace paramdbtest
