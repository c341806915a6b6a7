// Independent jobs on separate threads at once: each thread opens its own
// records on a shared database file, and every thread must see exactly what
// a single thread sees. Run under ThreadSanitizer by the robustness script.
#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "chromexa.h"
#include "common/paramdb.h"
#include "common/paramfile.h"
#include "common/paramset.h"
#include "databasewriter.h"
#include "dotrune.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/fuzzsettings.h"
#include "tests/support/fixtures.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int kThreads = 4;
// With four threads this makes 200 concurrent runs for each check, besides the single one that
// sets the expected answer.
constexpr int kRounds = 50;

// Runs `job` on kThreads threads at once, each kRounds times, and returns how
// many runs disagreed with `job`'s own single-threaded answer.
template <typename Job>
int DisagreementsUnderThreads(const Job& job) {
  // Runs before any thread starts, so the reference answer cannot be affected by concurrency.
  const auto expected = job();
  // One counter per thread, sized before the threads start: no two threads write the same element,
  // so the counters need no lock.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it. The rest is captured by
    // reference and stays alive until the join below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        if (!(job() == expected)) ++failures[static_cast<size_t>(t)];
      }
    });
  }
  // Joining comes before the sum, so that every count is final. Destroying a thread that is still
  // joinable would end the program.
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
  // A second entry beside the parameter set table: `load` reads these 4096 bytes back while
  // `select` uses the table.
  db.Add(dbwriter::kKeyColor, 3, std::vector<uint8_t>(4096, 0x5A));
  db.WriteFile(dir.File("t.db"));

  struct Result {
    common::Status status;
    std::vector<uint8_t> bytes;
    // DisagreementsUnderThreads compares answers with ==, so a job's result type must provide it.
    bool operator==(const Result&) const = default;
  };
  const auto select = [&] {
    common::ParamSet set;
    const common::Status status = common::SelectParamSet(&settings, &set);
    // The set is compared byte by byte, so a difference in any field counts. After a failed
    // selection only the status is compared.
    const auto* p = reinterpret_cast<const uint8_t*>(&set);
    return Result{status, status == common::kOk ? std::vector<uint8_t>(p, p + sizeof set)
                                                : std::vector<uint8_t>{}};
  };
  const auto load = [&] {
    common::ParamFile file;
    if (common::OpenDatabase(&file, "t.db", 5, dir.path().c_str()) != common::kOk) {
      return Result{common::ERR_FILEIO, {}};
    }
    // Created only once the open has succeeded. It is declared before the entry's guard and
    // therefore destroyed after it, so the entry is released while the file is still open.
    common::ParamFileGuard guard(&file);
    common::ParamEntry entry;
    common::InitEntry(&entry, "QVWC", common::KEY_COLOR, 3, 4);
    const common::Status status = common::LoadEntry(&file, &entry);
    common::EntryGuard entryGuard(&entry);
    // The bytes are copied into the result before the guards run, so the answer does not depend on
    // the entry's storage.
    return Result{status, std::vector<uint8_t>(entry.data, entry.data + entry.size)};
  };
  // Both jobs must succeed once on their own; otherwise runs that all failed alike would count as
  // agreement.
  ASSERT_EQ(select().status, common::kOk);
  ASSERT_EQ(load().status, common::kOk);
  EXPECT_EQ(DisagreementsUnderThreads(select), 0);
  EXPECT_EQ(DisagreementsUnderThreads(load), 0);
}

// A database of the fuzz corpus, written where the settings point.
JobSettings CorpusJob(const std::string& input, const testsupport::TempDir& dir) {
  const std::vector<uint8_t> bytes =
      dbwriter::ReadBytes(std::string(PRINTCORE_FUZZ_CORPUS) + "/" + input);
  fuzzing::LibraryInput split;
  fuzzing::SplitLibraryInput(bytes.data(), bytes.size(), fuzzing::kScratchName, dir.path().c_str(),
                             &split);
  // The file gets the same name and directory that were passed to SplitLibraryInput, so the
  // settings lead to it.
  dbwriter::WriteBytes(dir.File(fuzzing::kScratchName),
                       std::vector<uint8_t>(split.database, split.database + split.databaseSize));
  return split.settings;
}

// A gradient line with some noise, the same for every thread.
std::vector<uint8_t> TestLine(size_t bytes) {
  std::vector<uint8_t> line(bytes);
  // The sum wraps at 256: index 5 gives 35 + 12 = 47, index 40 gives 280 + 1 = 281, stored as 25.
  // No random source is used, so repeated calls give the same line.
  for (size_t i = 0; i < bytes; ++i) line[i] = static_cast<uint8_t>(i * 7 + (i * i) % 13);
  return line;
}

// Each thread its own colour context on one database: init, three lines
// converted (the caches fill and are reused), a correction, close.
TEST(ConcurrentJobsTest, ColorContextsOnSeparateThreads) {
  for (const char* input : {"colordb/seed-cmyk", "colordb/seed-ink7-search"}) {
    SCOPED_TRACE(input);
    testsupport::TempDir dir;
    const JobSettings settings = CorpusJob(input, dir);
    constexpr int32_t kPixels = 256;
    const std::vector<uint8_t> source = TestLine(kPixels * 3);
    const auto job = [&] {
      std::vector<uint8_t> out;
      ColorContext* context = nullptr;
      const int16_t init = WC4Init(&context, &settings);
      // 0 and 1 both leave a usable context. Any other status gives a one-byte answer, which the
      // size check after the job rejects.
      if (init != 0 && init != 1) return std::vector<uint8_t>{static_cast<uint8_t>(init)};
      const int16_t mode = WC4InitColorConversion(context, INPUT_DIRECT, nullptr);
      // Seven planes of kPixels bytes lie one after another, so every plane pointer set below has
      // a full line to write to.
      std::vector<uint8_t> planes(7 * kPixels);
      LineBuffers buffers{};
      buffers.sourceFormat = PF_RGB24;
      buffers.source = source.data();
      for (int p = 0; p < 7; ++p) buffers.planes[p] = planes.data() + p * kPixels;
      for (int line = 0; line < 3; ++line) {
        // A line that fails adds nothing, which makes the answer shorter, so a failure in just one
        // thread still shows up as a disagreement.
        if (WC4LineColorConversion(&buffers, kPixels, line, 0, 0, context) == 0) {
          out.insert(out.end(), planes.begin(), planes.end());
        }
      }
      // Starts as a copy of the source, so the bytes compared are defined even where the
      // correction writes nothing.
      std::vector<uint8_t> corrected(source);
      (void)WC4BitmapColorCorrection(PF_RGB24, source.data(), corrected.data(), kPixels, 0, 0,
                                     context);
      out.insert(out.end(), corrected.begin(), corrected.end());
      out.push_back(static_cast<uint8_t>(mode));
      // Closing belongs to the job, so contexts are also opened and closed while other threads are
      // converting.
      EXPECT_EQ(WC4Close(context), 0);
      return out;
    };
    ASSERT_GT(job().size(), 1u) << "the corpus database no longer initialises";
    EXPECT_EQ(DisagreementsUnderThreads(job), 0);
  }
}

// Each thread its own halftone handle: init, a few lines of every component
// (error diffusion carries state from line to line), close.
TEST(ConcurrentJobsTest, HalftoneHandlesOnSeparateThreads) {
  for (const char* input : {"halftonedb/seed-history-diffusion", "halftonedb/seed-ordered",
                            "halftonedb/seed-table-diffusion-2bit"}) {
    SCOPED_TRACE(input);
    testsupport::TempDir dir;
    const JobSettings settings = CorpusJob(input, dir);
    const int32_t pixels = settings.maxLinePixels;
    // Four bytes per pixel for PF_CMYK32. The jobs share this line and only read it; handle and
    // output belong to each run.
    const std::vector<uint8_t> source = TestLine(static_cast<size_t>(pixels) * 4);
    const auto job = [&] {
      std::vector<uint8_t> out;
      HalftoneHandle* handle = nullptr;
      // The empty answer of a failed open does not pass the size check below.
      if (HT2Open(&handle) != 0) return out;
      const int32_t init = HT2Init(&settings, handle);
      out.push_back(static_cast<uint8_t>(init));
      std::vector<uint8_t> dst(static_cast<size_t>(pixels));
      // An init result of 0 or less skips the lines and leaves a single byte, which the size check
      // below rejects as well.
      for (uint32_t line = 0; init > 0 && line < 6; ++line) {
        for (int32_t c = 0; c < 4; ++c) {
          // Cleared before each call, so that dots of the previous component cannot show up where
          // the call writes nothing.
          std::fill(dst.begin(), dst.end(), 0);
          const int32_t r = HT2Binary(source.data(), dst.data(), PF_CMYK32, c, pixels, 0, 0, 0, 0,
                                      0, line, handle);
          out.push_back(static_cast<uint8_t>(r));
          out.insert(out.end(), dst.begin(), dst.end());
        }
      }
      HT2Close(handle);
      return out;
    };
    ASSERT_GT(job().size(), 1u) << "the corpus database no longer initialises";
    EXPECT_EQ(DisagreementsUnderThreads(job), 0);
  }
}

#ifdef PRINTCORE_SAMPLE_DATABASE
// Every sample job (the settings corpus's seeds) on threads at once: a
// colour context converting lines and a halftone handle binarising them,
// by component for the jobs whose methods need it.
TEST(ConcurrentJobsTest, SampleJobsOnSeparateThreads) {
  testsupport::TempDir dir;
  // Written once, before any thread runs; the jobs differ only in their settings.
  dbwriter::WriteBytes(dir.File(fuzzing::kScratchName),
                       dbwriter::ReadBytes(PRINTCORE_SAMPLE_DATABASE));
  int jobs = 0;
  for (int j = 0; j < 32; ++j) {
    const std::string path =
        std::string(PRINTCORE_FUZZ_CORPUS) + "/settings/seed-sample-job" + std::to_string(j);
    std::vector<uint8_t> bytes;
    try {
      bytes = dbwriter::ReadBytes(path);
    } catch (const std::exception&) {
      // The first seed that cannot be read ends the loop, so the seeds must be numbered from 0
      // without gaps.
      break;
    }
    fuzzing::FuzzInput input(bytes.data(), bytes.size());
    JobSettings settings = fuzzing::BaseSettings(fuzzing::kScratchName, dir.path().c_str());
    fuzzing::ConsumeSettings(input, &settings);
    // Must follow ConsumeSettings, which could otherwise overwrite it. The buffers below are sized
    // from this value: 128 pixels give 384 source bytes and 896 plane bytes.
    settings.maxLinePixels = 128;
    SCOPED_TRACE(path);
    ++jobs;
    const int32_t pixels = settings.maxLinePixels;
    const std::vector<uint8_t> rgb = TestLine(static_cast<size_t>(pixels) * 3);
    const auto job = [&] {
      std::vector<uint8_t> out;
      ColorContext* context = nullptr;
      const int16_t init = WC4Init(&context, &settings);
      out.push_back(static_cast<uint8_t>(init));
      // Zero filled, because the halftone part reads the planes even when the colour context could
      // not be initialised.
      std::vector<uint8_t> planes(7 * static_cast<size_t>(pixels), 0);
      if (init == 0 || init == 1) {
        (void)WC4InitColorConversion(context, INPUT_DIRECT, nullptr);
        LineBuffers buffers{};
        buffers.sourceFormat = PF_RGB24;
        buffers.source = rgb.data();
        for (int p = 0; p < 7; ++p) buffers.planes[p] = planes.data() + p * pixels;
        out.push_back(
            static_cast<uint8_t>(WC4LineColorConversion(&buffers, pixels, 0, 0, 0, context)));
        EXPECT_EQ(WC4Close(context), 0);
      }
      // The planes as the halftone library's planar input.
      HalftoneHandle* handle = nullptr;
      if (HT2Open(&handle) != 0) return out;
      // The same handle is initialised twice, first by line and then by component, so the second
      // pass also covers initialising a handle already used.
      for (const bool byComponent : {false, true}) {
        const int32_t bound =
            byComponent ? HT2InitComponent(&settings, handle) : HT2Init(&settings, handle);
        // The result is recorded even when it is 0 or less and the lines are skipped, so threads
        // must agree on refusals too.
        out.push_back(static_cast<uint8_t>(bound));
        // Fresh for each of the two passes but not cleared between lines, so dots a call leaves
        // alone are compared with their earlier value.
        std::vector<std::vector<uint8_t>> dots(8, std::vector<uint8_t>(pixels));
        for (int32_t line = 0; bound > 0 && line < 4; ++line) {
          const uint8_t* srcs[8];
          uint8_t* dsts[8];
          int32_t starts[8];
          int32_t ends[8];
          for (int c = 0; c < 8; ++c) {
            // There are eight pointers but seven planes: index 7 wraps to plane 0 instead of
            // pointing past the buffer.
            srcs[c] = planes.data() + (c % 7) * pixels;
            dsts[c] = dots[static_cast<size_t>(c)].data();
            starts[c] = 0;
            ends[c] = pixels;
          }
          // The by-line call gets only the first source and dot buffer. The other seven dot
          // buffers are still appended below, as zeros.
          const int32_t r =
              byComponent
                  ? HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, ends, starts, line, handle)
                  : HT2Binary(srcs[0], dsts[0], LAYOUT_PLANAR, 0, pixels, 0, 0, 0, 0, 0,
                              static_cast<uint32_t>(line), handle);
          out.push_back(static_cast<uint8_t>(r));
          for (const auto& d : dots) out.insert(out.end(), d.begin(), d.end());
        }
      }
      HT2Close(handle);
      return out;
    };
    // Unlike the tests above, no minimum answer size is required: a sample job that is refused
    // passes as long as every run is refused alike.
    EXPECT_EQ(DisagreementsUnderThreads(job), 0);
  }
  // Without this the test would pass with nothing run if the first seed could not be read.
  EXPECT_GT(jobs, 0);
}
#endif

}  // namespace
