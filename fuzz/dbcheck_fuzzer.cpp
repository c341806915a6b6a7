// paramdb check's structural pass on a fuzzed database file, with a job
// from the end of the input: every fault is a reported problem, never an
// exception or a read outside the file.
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "dbcheck.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzinput.h"
#include "scrambling.h"

namespace {

constexpr size_t kMaxFileBytes = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  std::optional<JobSettings> job;
  if (input.Bool()) {
    JobSettings s;
    std::memset(&s, 0, sizeof s);
    s.modelId = static_cast<int16_t>(input.Range(0, 7));
    s.printMode = static_cast<int16_t>(input.Range(0, 3));
    s.selectorA = static_cast<int16_t>(input.Range(0, 3));
    s.selectorB = static_cast<int16_t>(input.Range(0, 3));
    s.selectorE = 127;
    s.adjustMode = static_cast<int16_t>(input.Range(0, 2));
    s.matchingMethod = static_cast<int16_t>(input.Range(0, 3));
    s.rgbOutput = static_cast<int16_t>(input.Range(0, 1));
    job = s;
  }
  if (input.restSize() > kMaxFileBytes) return 0;
  const std::vector<uint8_t> file(input.rest(), input.rest() + input.restSize());
  const paramdb::CheckReport report = paramdb::CheckDatabase(file, paramdb::Unscrambler(), job);
  for (const paramdb::Problem& p : report.problems) {
    FUZZ_CHECK(!p.what.empty());
    FUZZ_CHECK(p.offset <= file.size());
  }
  // A job is described whenever the directories could be read.
  if (job && report.lines.empty()) FUZZ_CHECK(!report.problems.empty());
  return 0;
}
