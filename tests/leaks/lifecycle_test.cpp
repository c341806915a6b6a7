// Open, init and close cycles on every database of the fuzz corpus: a
// successful cycle returns every block, and so does an initialisation that
// fails at any one of its allocations (each is made to fail in turn).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "color/colorcontext.h"
#include "databasewriter.h"
#include "dotrune.h"
#include "fuzz/fuzzsettings.h"
#include "tests/leaks/allocationcounter.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> CorpusFiles(const std::string& target) {
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(fs::path(PRINTCORE_FUZZ_CORPUS) / target)) {
    if (item.is_regular_file()) files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Writes the database of a library harness input and returns its settings.
JobSettings PrepareInput(const fs::path& path, const testsupport::TempDir& dir) {
  const std::vector<uint8_t> bytes = dbwriter::ReadBytes(path.string());
  fuzzing::LibraryInput input;
  fuzzing::SplitLibraryInput(bytes.data(), bytes.size(), fuzzing::kScratchName, dir.path().c_str(),
                             &input);
  dbwriter::WriteBytes(dir.File(fuzzing::kScratchName),
                       std::vector<uint8_t>(input.database, input.database + input.databaseSize));
  return input.settings;
}

bool Ready(common::Status status) { return status == 0 || status == 1; }

TEST(Lifecycle, ColorContextsReleaseEveryBlock) {
  const std::vector<fs::path> files = CorpusFiles("colordb");
  ASSERT_FALSE(files.empty());
  int readyInputs = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    testsupport::TempDir dir;
    const JobSettings settings = PrepareInput(file, dir);
    const size_t before = leaktest::LiveBlocks();

    leaktest::ResetCounts();
    ColorContext* context = nullptr;
    const common::Status status = chromexa::InitContext(&context, &settings);
    const size_t requests = leaktest::Requests();
    if (Ready(status)) {
      ++readyInputs;
      ASSERT_NE(context, nullptr);
      EXPECT_EQ(chromexa::CloseContext(context), common::kOk);
    } else {
      EXPECT_EQ(context, nullptr);
    }
    EXPECT_EQ(leaktest::LiveBlocks(), before) << "after a cycle with status " << status;

    // Each allocation of that initialisation fails in turn.
    for (size_t n = 1; n <= requests; ++n) {
      SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << requests);
      leaktest::FailRequest(n);
      context = nullptr;
      const common::Status failed = chromexa::InitContext(&context, &settings);
      leaktest::ResetCounts();
      EXPECT_FALSE(Ready(failed));
      EXPECT_EQ(context, nullptr);
      if (context != nullptr) {
        EXPECT_EQ(chromexa::CloseContext(context), common::kOk);
      }
      EXPECT_EQ(leaktest::LiveBlocks(), before);
    }

    // A reset that rebuilds, failing at each allocation of the rebuild.
    if (!Ready(status)) continue;
    JobSettings changed = settings;
    changed.brightness = static_cast<int16_t>(settings.brightness + 1);
    for (size_t n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << "reset, allocation " << n);
      context = nullptr;
      ASSERT_TRUE(Ready(chromexa::InitContext(&context, &settings)));
      leaktest::FailRequest(n);
      const common::Status reset = chromexa::ResetContext(&context, &changed);
      const bool reached = leaktest::Requests() >= n;
      leaktest::ResetCounts();
      if (reached) {
        EXPECT_FALSE(Ready(reset));
        EXPECT_EQ(context, nullptr);
      }
      if (context != nullptr) {
        EXPECT_EQ(chromexa::CloseContext(context), common::kOk);
      }
      EXPECT_EQ(leaktest::LiveBlocks(), before);
      if (!reached) break;
    }
  }
  // The corpus must still hold databases the library accepts, or the sweep
  // above would only ever see early failures.
  EXPECT_GT(readyInputs, 0);
}

// Open, init (by line or by component), a line of every component, close;
// then the same with each allocation of the open and of the init failing.
TEST(Lifecycle, HalftoneHandlesReleaseEveryBlock) {
  const std::vector<fs::path> files = CorpusFiles("halftonedb");
  ASSERT_FALSE(files.empty());
  int boundInputs = 0;
  for (const fs::path& file : files) {
    for (const bool byComponent : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << file.filename().string() << (byComponent ? " by component" : ""));
      testsupport::TempDir dir;
      const JobSettings settings = PrepareInput(file, dir);
      const size_t before = leaktest::LiveBlocks();
      const auto cycle = [&] {
        HalftoneHandle* handle = nullptr;
        const int16_t open = HT2Open(&handle);
        if (open != 0) {
          EXPECT_EQ(handle, nullptr);
          return int32_t{open};
        }
        const int32_t init =
            byComponent ? HT2InitComponent(&settings, handle) : HT2Init(&settings, handle);
        if (init > 0 && settings.maxLinePixels > 0) {
          std::vector<uint8_t> line(static_cast<size_t>(settings.maxLinePixels) * 4, 128);
          std::vector<uint8_t> dots(static_cast<size_t>(settings.maxLinePixels));
          for (int32_t c = 0; c < 4; ++c) {
            (void)HT2Binary(line.data(), dots.data(), PF_CMYK32, c, settings.maxLinePixels, 0, 0, 0,
                            0, 0, 0, handle);
          }
        }
        HT2Close(handle);
        return init;
      };
      leaktest::ResetCounts();
      const int32_t result = cycle();
      const size_t requests = leaktest::Requests();
      if (result >= 0) ++boundInputs;
      EXPECT_EQ(leaktest::LiveBlocks(), before) << "after a cycle with result " << result;
      for (size_t n = 1; n <= requests; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << requests);
        leaktest::FailRequest(n);
        const int32_t failed = cycle();
        leaktest::ResetCounts();
        // The band call allocates nothing, so every failure is the open's or the init's.
        EXPECT_LT(failed, 0);
        EXPECT_EQ(leaktest::LiveBlocks(), before);
      }
    }
  }
  EXPECT_GT(boundInputs, 0);
}

}  // namespace
