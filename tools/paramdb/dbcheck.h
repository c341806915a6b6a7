// The check verb: every entry of a parameter database loaded and checked as
// the libraries read it; problems are reported with key, sub-key and offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "containertree.h"
#include "jobsettings.h"

namespace paramdb {

struct Problem {
  uint32_t key = 0;
  uint32_t subKey = 0;
  uint64_t offset = 0;  // absolute file offset of the faulty bytes
  std::string what;
  std::string Text() const;
};

struct CheckReport {
  std::vector<Problem> problems;
  std::vector<std::string> lines;  // what a job selects and loads
};

CheckReport CheckDatabase(const std::vector<uint8_t>& file, const ContainerScrambler& unscramble,
                          const std::optional<JobSettings>& job);

// A job from JSON: the JobSettings fields by name (modelId, printMode, ...).
JobSettings JobFromJson(const std::string& text);

}  // namespace paramdb
