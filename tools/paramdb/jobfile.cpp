#include "jobfile.h"

#include <nlohmann/json.hpp>

#include "dbcheck.h"
#include "jsonnode.h"

namespace paramdb {

std::vector<NamedJob> JobsFromJson(const std::string& text) {
  // Anything but a jobs file, malformed JSON included, is read (and its
  // faults reported) as a single job.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("jobs")) return {{"", JobFromJson(text)}};
  const JsonNode file(j, "file");
  file.AllowOnly({"comment", "jobs"});
  const JsonNode list = file.Get("jobs");
  std::vector<NamedJob> jobs;
  for (size_t i = 0; i < list.Size(); ++i) {
    const JsonNode entry = list.At(i);
    // "init" and "query" say how the sample's tests run a job; check reads
    // the settings alone.
    entry.AllowOnly({"comment", "name", "job", "init", "query"});
    NamedJob job;
    job.name = entry.Has("name") ? entry.Get("name").String() : "job " + std::to_string(i);
    try {
      job.settings = JobFromJson(entry.Get("job").value().dump());
    } catch (const DescriptionError& e) {
      throw DescriptionError(entry.place(), e.what());
    }
    jobs.push_back(job);
  }
  return jobs;
}

}  // namespace paramdb
