// The band pipeline on stand-in libraries: identical output for every thread
// count and band height, one handle per component group, lines in order, and
// failures that name the call.
#include "pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "databasewriter.h"
#include "fakelibraries.h"
#include "pngwriter.h"
#include "testchart.h"
#include "tests/support/tempdir.h"

namespace dotprint {
namespace {

struct PrintRun {
  bool ok = false;
  std::string error;
  PipelineResult result;
  std::vector<std::vector<uint8_t>> files;  // planes, then the preview
};

JobSettings Settings() {
  JobSettings s;
  std::memset(&s, 0, sizeof s);
  return s;
}

PrintRun Print(RowSource& source, const testsupport::TempDir& dir, int threads, int bandLines,
               const CatalogSet* set = nullptr, bool correct = false, int previewWidth = 50,
               int slots = 0) {
  PipelineConfig config;
  config.slots = slots;
  config.settings = Settings();
  config.set = set;
  config.correctColours = correct;
  config.threads = threads;
  config.bandLines = bandLines;
  config.planeDir = dir.path();
  config.previewPath = dir.File("preview.png");
  config.previewWidth = previewWidth;
  PrintRun run;
  run.ok = RunPipeline(source, config, &run.result, &run.error);
  if (run.ok) {
    for (const ComponentResult& c : run.result.components) {
      run.files.push_back(dbwriter::ReadBytes(c.planePath));
    }
    run.files.push_back(dbwriter::ReadBytes(config.previewPath));
  }
  return run;
}

struct Case {
  const char* why;
  int mode;
  int bits[8];
};

// clang-format off
const Case kCases[] = {
  {"four inks, 1-bit",              4, {1, 1, 1, 1, 0, 0, 0, 0}},
  {"six inks, 2-bit",               6, {2, 2, 2, 2, 2, 2, 0, 0}},
  {"seven inks, mixed depths",      7, {1, 2, 4, 1, 2, 4, 1, 0}},
  {"black only feeds plane 3",      1, {0, 0, 0, 1, 0, 0, 0, 0}},
  {"RGB output halftones C, M, Y",  3, {1, 1, 1, 0, 0, 0, 0, 0}},
};
// clang-format on

TEST(PipelineTest, OutputDoesNotDependOnThreadsOrBands) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    fakelibs::Config& config = fakelibs::Current();
    config = fakelibs::Config();
    config.outputMode = c.mode;
    std::memcpy(config.outputBits, c.bits, sizeof c.bits);
    testsupport::TempDir one, many, odd, crowded, narrow;
    TestChart chartA(157, 93), chartB(157, 93), chartC(157, 93), chartD(157, 93), chartE(157, 93);
    const PrintRun reference = Print(chartA, one, 1, 64);
    ASSERT_TRUE(reference.ok) << reference.error;
    const PrintRun threaded = Print(chartB, many, 4, 64);
    ASSERT_TRUE(threaded.ok) << threaded.error;
    const PrintRun banded = Print(chartC, odd, 3, 5);
    ASSERT_TRUE(banded.ok) << banded.error;
    // More workers than inks on bands of two lines: halftone chains run
    // bands ahead of the schedule while colour fills many slots.
    const PrintRun busy = Print(chartD, crowded, 9, 2);
    ASSERT_TRUE(busy.ok) << busy.error;
    // A ring of two slots: every band waits for the one two before it.
    const PrintRun tight = Print(chartE, narrow, 5, 3, nullptr, false, 50, 2);
    ASSERT_TRUE(tight.ok) << tight.error;
    EXPECT_EQ(reference.files, threaded.files);
    EXPECT_EQ(reference.files, banded.files);
    EXPECT_EQ(reference.files, busy.files);
    EXPECT_EQ(reference.files, tight.files);
    EXPECT_EQ(reference.result.outputMode, c.mode);
    // One thread: every ink on one handle, through HT2BinaryComponent; three
    // threads put the first two inks on one handle and the rest alone.
    EXPECT_EQ(reference.result.handles, 1);
    EXPECT_EQ(banded.result.handles, std::min(3, threaded.result.handles));
    EXPECT_EQ(reference.result.previewWidth, 40);  // 157 columns reduced by 4
    for (const ComponentResult& component : reference.result.components) {
      EXPECT_GT(component.coverage, 0.0) << component.ink;
      EXPECT_LT(component.coverage, 100.0) << component.ink;
    }
  }
}

TEST(PipelineTest, FileInputPrintsLikeTheChartItCameFrom) {
  fakelibs::Current() = fakelibs::Config();
  testsupport::TempDir dir, a, b;
  TestChart chart(64, 40);
  PngWriter writer;
  ASSERT_TRUE(writer.OpenRgb(dir.File("chart.png"), 64, 40));
  std::vector<uint8_t> row(64 * 3);
  for (int y = 0; y < 40; ++y) {
    ASSERT_TRUE(chart.ReadRows(row.data(), 1));
    ASSERT_TRUE(writer.WriteRow(row.data()));
  }
  ASSERT_TRUE(writer.Close());
  std::string error;
  auto file = OpenImage(dir.File("chart.png"), &error);
  ASSERT_TRUE(file) << error;
  TestChart fresh(64, 40);
  const PrintRun fromFile = Print(*file, a, 3, 7);
  const PrintRun fromChart = Print(fresh, b, 2, 16);
  ASSERT_TRUE(fromFile.ok) << fromFile.error;
  ASSERT_TRUE(fromChart.ok) << fromChart.error;
  EXPECT_EQ(fromFile.files, fromChart.files);
}

TEST(PipelineTest, JointPairsShareOneHandleEach) {
  struct Case {
    const char* why;
    uint32_t codes[4];
    int handles;
  };
  const Case cases[] = {
      {"one pair beside two line methods", {306, 306, 1, 1}, 3},
      {"two pairs", {306, 306, 306, 306}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fakelibs::Config& config = fakelibs::Current();
    config = fakelibs::Config();
    config.componentMethod = true;
    CatalogSet set;
    for (int i = 0; i < 4; ++i) {
      set.components[i].outputBits = 1;
      set.components[i].methodCode = c.codes[i];
      config.joint[i] = c.codes[i] == 306;
    }
    testsupport::TempDir one, many;
    TestChart chartA(80, 30), chartB(80, 30);
    const PrintRun a = Print(chartA, one, 1, 8, &set);
    const PrintRun b = Print(chartB, many, 4, 8, &set);
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_TRUE(a.result.componentInit);
    // One thread halftones every group on one handle; four have a handle
    // for each group.
    EXPECT_EQ(a.result.handles, 1);
    EXPECT_EQ(b.result.handles, c.handles);
    EXPECT_EQ(a.files, b.files);
  }
}

TEST(PipelineTest, FailuresNameTheCallAndStatus) {
  struct Failure {
    const char* why;
    int failLine;
    int initStatus;
    int threads;
    const char* call;  // how the message starts
    const char* message;
  };
  const Failure failures[] = {
      // Every component fails on that line; whichever thread meets it first reports.
      {"halftone call", 10, 0, 4, "HT2Binary (component ",
       ", line 10) failed: ERR_NOMEMORY (-108)"},
      // Two threads: two inks on each handle, in one call per line.
      {"inks sharing a handle", 10, 0, 2, "HT2BinaryComponent (line 10)",
       "failed: ERR_NOMEMORY (-108)"},
      {"colour set-up", -1, -138, 2, "WC4Init", "WC4Init failed: ERR_FILEIO (-138)"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.why);
    fakelibs::Config& config = fakelibs::Current();
    config = fakelibs::Config();
    config.failLine = f.failLine;
    config.initStatus = f.initStatus;
    testsupport::TempDir dir;
    TestChart chart(40, 30);
    const PrintRun run = Print(chart, dir, f.threads, 4);
    EXPECT_FALSE(run.ok);
    EXPECT_NE(run.error.find(f.message), std::string::npos) << run.error;
    EXPECT_EQ(run.error.rfind(f.call, 0), 0u) << run.error;
  }
}

TEST(PipelineTest, WhitePagePrintsNoInk) {
  fakelibs::Current() = fakelibs::Config();
  testsupport::TempDir dir;
  PngWriter writer;
  ASSERT_TRUE(writer.OpenRgb(dir.File("white.png"), 30, 12));
  const std::vector<uint8_t> white(30 * 3, 255);
  for (int y = 0; y < 12; ++y) ASSERT_TRUE(writer.WriteRow(white.data()));
  ASSERT_TRUE(writer.Close());
  std::string error;
  auto file = OpenImage(dir.File("white.png"), &error);
  ASSERT_TRUE(file) << error;
  const PrintRun run = Print(*file, dir, 2, 5);
  ASSERT_TRUE(run.ok) << run.error;
  for (const ComponentResult& c : run.result.components) EXPECT_EQ(c.coverage, 0.0) << c.ink;

  // The correction step runs before conversion when asked for: the stand-in
  // darkens the page, so ink appears on it.
  auto again = OpenImage(dir.File("white.png"), &error);
  ASSERT_TRUE(again) << error;
  const PrintRun corrected = Print(*again, dir, 2, 5, nullptr, true);
  ASSERT_TRUE(corrected.ok) << corrected.error;
  for (const ComponentResult& c : corrected.result.components) EXPECT_GT(c.coverage, 0.0) << c.ink;
}

// A preview reduced more than the page is high: the band is the page, not
// the reduction factor's height (which sized buffers for 2000 lines here).
TEST(PipelineTest, BandsNeverOutgrowThePage) {
  fakelibs::Current() = fakelibs::Config();
  testsupport::TempDir dir;
  TestChart chart(2000, 8);
  const PrintRun run = Print(chart, dir, 2, 64, nullptr, false, 1);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.result.bandLines, 8);
  EXPECT_EQ(run.result.previewWidth, 1);
  EXPECT_EQ(run.result.previewHeight, 1);
}

}  // namespace
}  // namespace dotprint
