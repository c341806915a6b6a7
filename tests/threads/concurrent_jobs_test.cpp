// Independent jobs on separate threads at once: each thread opens its own
// records on a shared database file, and every thread must see exactly what
// a single thread sees. Run under ThreadSanitizer by the robustness script.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "common/paramdb.h"
#include "common/paramfile.h"
#include "common/paramset.h"
#include "tests/support/fixtures.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 50;

// Runs `job` on kThreads threads at once, each kRounds times, and returns how
// many runs disagreed with `job`'s own single-threaded answer.
template <typename Job>
int DisagreementsUnderThreads(const Job& job) {
  const auto expected = job();
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        if (!(job() == expected)) ++failures[static_cast<size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  int total = 0;
  for (const int f : failures) total += f;
  return total;
}

TEST(ConcurrentJobsTest, ParameterSetSelectionAndEntryReads) {
  testsupport::TempDir dir;
  const JobSettings settings = testsupport::MakeSettings(dir.path(), "t.db");
  dbwriter::ParamSetRecord record = testsupport::RecordFor(1, settings);
  record.halftoneTableId = 7;
  record.components[0] = {1, 2, 1, 9, 1, 3};
  record.profileName1 = "threads";
  dbwriter::DatabaseWriter db = testsupport::DatabaseWithTable(1, 0x00030001, {record});
  db.Add(dbwriter::kKeyColor, 3, std::vector<uint8_t>(4096, 0x5A));
  db.WriteFile(dir.File("t.db"));

  struct Result {
    common::Status status;
    std::vector<uint8_t> bytes;
    bool operator==(const Result&) const = default;
  };
  const auto select = [&] {
    common::ParamSet set;
    const common::Status status = common::SelectParamSet(&settings, &set);
    const auto* p = reinterpret_cast<const uint8_t*>(&set);
    return Result{status, status == common::kOk ? std::vector<uint8_t>(p, p + sizeof set)
                                                : std::vector<uint8_t>{}};
  };
  const auto load = [&] {
    common::ParamFile file;
    if (common::OpenDatabase(&file, "t.db", 5, dir.path().c_str()) != common::kOk) {
      return Result{common::ERR_FILEIO, {}};
    }
    common::ParamFileGuard guard(&file);
    common::ParamEntry entry;
    common::InitEntry(&entry, "QVWC", common::KEY_COLOR, 3, 4);
    const common::Status status = common::LoadEntry(&file, &entry);
    common::EntryGuard entryGuard(&entry);
    return Result{status, std::vector<uint8_t>(entry.data, entry.data + entry.size)};
  };
  ASSERT_EQ(select().status, common::kOk);
  ASSERT_EQ(load().status, common::kOk);
  EXPECT_EQ(DisagreementsUnderThreads(select), 0);
  EXPECT_EQ(DisagreementsUnderThreads(load), 0);
}

}  // namespace
