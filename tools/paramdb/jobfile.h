// Jobs for `paramdb check --job`: one job (JobSettings fields by name), or a
// jobs file such as data/sample-jobs.json ({"jobs": [{"name", "job"}, ...]}).
#pragma once

#include <string>
#include <vector>

#include "jobsettings.h"

namespace paramdb {

struct NamedJob {
  std::string name;  // empty for a single job
  JobSettings settings;
};

// Throws DescriptionError naming the place of a malformed job.
std::vector<NamedJob> JobsFromJson(const std::string& text);

}  // namespace paramdb
