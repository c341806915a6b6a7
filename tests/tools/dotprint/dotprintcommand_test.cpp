// dotprint end to end on the real libraries: a small database built in the
// test (four inks, table error diffusion), the pipeline's output identical
// for every thread count, and the command's messages for an unreadable image,
// a missing database and a job that no parameter set matches.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "colortables.h"
#include "databasewriter.h"
#include "halftonetables.h"
#include "outputlock.h"
#include "paramsettable.h"
#include "pipeline.h"
#include "testchart.h"
#include "tests/support/tempdir.h"

namespace dotprint {
namespace {

// Each test first has WriteDatabase build its database in a fresh temporary directory. The
// thread-count test then calls RunPipeline in this process through Print and compares the bytes of
// the files; the others start the dotprint command, either through RunCommand, which collects
// status and output, or by fork and execl where the test must signal the process. Contents takes a
// snapshot of a directory, so that its state before and after a failed or stopped run can be
// compared.
constexpr uint16_t kMatchingId = 100;

// Concatenation without `"literal" + std::string`, which trips a false
// -Wrestrict of GCC 12 in optimised builds.
std::string Join(std::initializer_list<std::string> parts) {
  std::string all;
  for (const std::string& p : parts) all += p;
  return all;
}
constexpr uint16_t kInkId = 200;

// Model 2, kind 1: set 0 prints four 1-bit inks, set 1 (print mode 1) two-bit.
void WriteDatabase(const std::string& path) {
  std::vector<dbwriter::ParamSetRecord> records;
  for (uint32_t bits : {1u, 2u}) {
    dbwriter::ParamSetRecord r;
    // 1 bit gives 0 and 2 bits give 0x20; the command test expects the first of these as its
    // default set, 0x00000000.
    r.identifier = (bits - 1) << 5;  // print mode 0 or 1
    r.lutIdDefault = r.lutIdMethod2 = r.lutIdMethod3 = kMatchingId;
    r.inkLutId = kInkId;
    r.halftoneTableId = 1;
    // The second value is the number of levels the bits can express: 2 for one bit, 4 for two.
    for (int c = 0; c < 4; ++c) r.components[c] = {0, bits == 1 ? 2u : 4u, bits, 0, 1, 0};
    r.profileName1 = "fixture";
    records.push_back(r);
  }
  dbwriter::DatabaseWriter db;
  db.Add(dbwriter::kKeyParamSet, 1002, dbwriter::BuildParamSetTable(0x0001, records));
  const std::vector<uint8_t> levels = dbwriter::DefaultGridLevels();
  dbwriter::ColorTableContent matching;
  matching.planarGrid = dbwriter::IdentityMatchingGrid(levels);
  dbwriter::AddColorTable(db, kMatchingId, dbwriter::EncodeColorTable(matching));
  // Ink at a node: each colour axis's distance from paper; white takes no ink.
  dbwriter::ColorTableContent ink;
  ink.planarGrid =
      dbwriter::PlanarGrid(4, levels, [](uint32_t c, uint8_t l0, uint8_t l1, uint8_t l2) {
        const uint8_t axis[3] = {l0, l1, l2};
        const int lightest = std::max({l0, l1, l2});
        // Black takes half the distance of the lightest axis from white, and the other inks give
        // up the same amount. Levels (200, 100, 50) have lightest 200, so k = 27 and the inks are
        // 28, 128, 178 and 27. No ink goes negative, because each axis is at least as far from 255
        // as the lightest one.
        const int k = (255 - lightest) / 2;
        return static_cast<uint8_t>(c < 3 ? 255 - axis[c] - k : k);
      });
  dbwriter::AddColorTable(db, kInkId, dbwriter::EncodeColorTable(ink));
  std::vector<std::vector<uint16_t>> curves(4, std::vector<uint16_t>(256));
  for (auto& curve : curves) {
    // The curves are straight lines from 0 to 255 * 16 = 4080, the same for all four inks.
    for (int i = 0; i < 256; ++i) curve[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 16);
  }
  db.Add(dbwriter::kKeyHalftone, 1, dbwriter::ToneCurveSet(curves));
  db.WriteFile(path);
}

JobSettings Settings(const testsupport::TempDir& dir, int16_t printMode, int width) {
  JobSettings s;
  std::memset(&s, 0, sizeof s);
  s.modelId = 2;
  s.printMode = printMode;
  s.selectorE = 127;
  s.resolutionA = s.resolutionB = s.resolutionC = s.resolutionD = 600;
  s.inputGamma = 14;
  s.maxLinePixels = static_cast<int16_t>(width);
  std::strcpy(s.databaseName, "fixture.db");
  // This stores a pointer, not a copy, so the path string must outlive every use of the returned
  // settings.
  s.databaseDir = dir.path().c_str();
  return s;
}

std::vector<std::vector<uint8_t>> Print(const testsupport::TempDir& dir, int16_t mode, int threads,
                                        PipelineResult* result) {
  TestChart chart(211, 97);
  PipelineConfig config;
  config.settings = Settings(dir, mode, chart.width());
  config.threads = threads;
  // 97 lines are not a multiple of 9, so the run also covers a short last band, of 7 lines.
  config.bandLines = 9;
  const std::string out = dir.File(Join({"t", std::to_string(threads)}));
  std::remove(out.c_str());
  // The name holds only the thread count, so the second print mode meets the directories of the
  // first; mkdir -p accepts an existing one. Print reads its files back before a later run can
  // replace them.
  const std::string command = Join({"mkdir -p ", out});
  EXPECT_EQ(std::system(command.c_str()), 0);
  config.planeDir = out;
  config.previewPath = out + "/preview.png";
  config.previewWidth = 100;
  std::string error;
  // A fatal ASSERT cannot be used here, as it returns void and this function returns the file
  // contents.
  EXPECT_TRUE(RunPipeline(chart, config, result, &error)) << error;
  std::vector<std::vector<uint8_t>> files;
  for (const ComponentResult& c : result->components)
    files.push_back(dbwriter::ReadBytes(c.planePath));
  files.push_back(dbwriter::ReadBytes(config.previewPath));
  return files;
}

TEST(DotprintCommandTest, OutputIsTheSameForEveryThreadCount) {
  testsupport::TempDir dir;
  WriteDatabase(dir.File("fixture.db"));
  for (int16_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    PipelineResult one, four, seven;
    const auto a = Print(dir, mode, 1, &one);
    const auto b = Print(dir, mode, 4, &four);
    const auto c = Print(dir, mode, 7, &seven);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(one.outputMode, 4);
    // The bit depth stands above the low byte and the ink count in it: mode 0 gives 1 * 256 + 4 =
    // 260, mode 1 gives 516.
    EXPECT_EQ(one.halftoneResult, (mode + 1) * 256 + 4);
    ASSERT_EQ(one.components.size(), 4u);
    for (const ComponentResult& component : one.components) {
      // These bounds rule out blank and solid planes, which would also be equal for every thread
      // count.
      EXPECT_GT(component.coverage, 5.0) << component.ink;
      EXPECT_LT(component.coverage, 95.0) << component.ink;
    }
  }
}

// The status is the raw wait status from pclose, not the exit code: a command that exits with 1
// shows up as 256, the number the later tests compare with.
struct CommandRun {
  int status;
  std::string output;
};

CommandRun RunCommand(const std::string& arguments) {
  const std::string command = Join({DOTPRINT_COMMAND, " ", arguments, " 2>&1"});
  CommandRun run{0, {}};
  std::FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  // The output has been read to its end by now, so the command cannot be stuck on a full pipe
  // while pclose waits for it.
  run.status = pclose(pipe);
  return run;
}

TEST(DotprintCommandTest, PrintsAndFailsWithClearMessages) {
  testsupport::TempDir dir;
  WriteDatabase(dir.File("fixture.db"));
  // The PNG signature is complete but the first chunk breaks off after two bytes, so the file is
  // recognisable as PNG and still unreadable.
  dbwriter::WriteBytes(dir.File("broken.png"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0});
  // The leading space lets this be appended directly to an image path or another option.
  const std::string db = Join({" --database ", dir.File("fixture.db"), " -o ", dir.File("out")});

  const CommandRun ok = RunCommand(Join({"--chart-size 120x90 --threads 2", db}));
  EXPECT_EQ(ok.status, 0) << ok.output;
  std::ifstream summaryFile(dir.File("out/summary.json"));
  const nlohmann::json summary = nlohmann::json::parse(summaryFile);
  EXPECT_EQ(summary["parameterSet"]["identifier"], "0x00000000");
  EXPECT_EQ(summary["outputMode"], 4);
  EXPECT_EQ(summary["threads"], 2);
  ASSERT_EQ(summary["inkCoveragePercent"].size(), 4u);
  for (const auto& [ink, coverage] : summary["inkCoveragePercent"].items()) {
    EXPECT_GT(coverage.get<double>(), 1.0) << ink;
    EXPECT_LT(coverage.get<double>(), 90.0) << ink;
  }
  ASSERT_EQ(summary["dotPlanes"].size(), 4u);
  for (const auto& plane : summary["dotPlanes"]) {
    EXPECT_FALSE(dbwriter::ReadBytes(plane["file"].get<std::string>()).empty());
  }
  // The print as seen: 600 dpi averaged to 150 preview pixels per inch.
  EXPECT_EQ(summary["preview"]["width"], 30);
  EXPECT_GT(summary["seconds"]["total"].get<double>(), 0.0);
  // This run replaces summary.json in the same directory, which is why the first summary was
  // parsed beforehand. With raw dots the preview keeps all 120 pixels of width, where averaging by
  // 600 / 150 = 4 gave 30.
  const CommandRun raw = RunCommand(Join({"--chart-size 120x90 --raw-dots --no-planes", db}));
  EXPECT_EQ(raw.status, 0) << raw.output;
  std::ifstream rawSummary(dir.File("out/summary.json"));
  EXPECT_EQ(nlohmann::json::parse(rawSummary)["preview"]["width"], 120);

  const CommandRun list = RunCommand(Join({"--list", db}));
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.output.find("model 2 (table kind 1, 2 sets)"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("table error diffusion (code 1)"), std::string::npos) << list.output;

  struct Failure {
    const char* why;
    std::string arguments;
    const char* message;
  };
  const Failure failures[] = {
      {"unreadable image", dir.File("broken.png") + db, "not a readable PNG"},
      {"missing image", dir.File("none.png") + db, "cannot open"},
      {"missing database", Join({"--database ", dir.File("none.db")}), "cannot open the database"},
      {"database is a directory", Join({"--database ", dir.path()}), "Is a directory"},
      {"no matching set", Join({"--inks 6", db}),
       "no parameter set of model 2 matches the job (6 inks)"},
      {"bad option", Join({"--bits 3", db}), "--bits: expects 1, 2, 4 or 8"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.why);
    const CommandRun run = RunCommand(f.arguments);
    // A run killed by a signal has a non-zero status too, so a normal exit and the expected
    // message are both required.
    EXPECT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(f.message), std::string::npos) << run.output;
  }
}

// A device-value TIFF that declares a huge picture in a few bytes is refused
// before its rows are allocated, naming the limit; the run ends with status 1.
TEST(DotprintCommandTest, DeviceInkImagesKeepToTheBudget) {
  testsupport::TempDir dir;
  WriteDatabase(dir.File("fixture.db"));
  const std::string db = Join({" --database ", dir.File("fixture.db"), " -o ", dir.File("out")});
  struct Case {
    const char* why;
    uint32_t width, height;
    const char* options;
    const char* message;
  };
  // The second case stays on the strip limit: 32000 * 1000 pixels of four 2-byte samples are
  // 256000000 bytes, about 244.1 MB of 1048576 bytes, reported rounded up as 245.
  const Case cases[] = {
      {"pixels", 32000, 900000, "", "32000 x 900000 = 28800000000 pixels is more than the"},
      {"strip memory", 32000, 1000, " --max-memory 64",
       "a device TIFF strip needs 245 MB, more than the 64 MB allowed (--max-memory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string path = dir.File("huge.tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, c.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, c.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One compressed strip of every row (libtiff reads uncompressed ones in pieces).
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, c.height);
    uint8_t bytes[16] = {};
    // The raw call stores these 16 bytes without compressing them, so the file stays tiny whatever
    // size its tags declare.
    TIFFWriteRawStrip(tiff, 0, bytes, sizeof bytes);
    TIFFClose(tiff);
    const CommandRun run = RunCommand(Join({"--device-ink ", path, c.options, db}));
    EXPECT_EQ(run.status, 256) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

// Every file of `dir` and its contents.
std::map<std::string, std::vector<uint8_t>> Contents(const std::string& dir) {
  // Hidden files are included, so a leftover temporary file makes two snapshots differ; the map
  // orders by name, so directory order does not matter.
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files[entry.path().filename().string()] = dbwriter::ReadBytes(entry.path().string());
  return files;
}

// Results appear whole or not at all: a run that fails while decoding, one
// refused because another holds the directory, and one stopped by SIGTERM
// all leave the earlier results as they were and no temporary files.
TEST(DotprintCommandTest, OutputsAppearWholeOrNotAtAll) {
  testsupport::TempDir dir;
  WriteDatabase(dir.File("fixture.db"));
  const std::string db = Join({" --database ", dir.File("fixture.db"), " -o ", dir.File("out")});
  ASSERT_EQ(RunCommand(Join({"--chart-size 64x48 -q", db})).status, 0);
  const auto before = Contents(dir.File("out"));
  ASSERT_EQ(before.count("summary.json"), 1u);
  ASSERT_EQ(before.count(".dotprint.lock"), 1u);

  // An image whose header reads but whose rows are cut off.
  dbwriter::WriteBytes(dir.File("cut.ppm"),
                       {'P', '6',  ' ', '6', '4', ' ', '4', '0', '0', ' ', '2', '5',
                        '5', '\n', 1,   2,   3,   4,   5,   6,   7,   8,   9});
  // The header announces 64 x 400 pixels, 76800 bytes, and only 9 follow, so the failure comes
  // while rows are read, not when the file is opened.
  const CommandRun cut = RunCommand(Join({dir.File("cut.ppm"), " -q", db}));
  EXPECT_EQ(cut.status, 256) << cut.output;
  EXPECT_EQ(Contents(dir.File("out")), before);

  {
    // The lock is confined to this block, because the long run below has to write into the same
    // directory.
    toolsupport::OutputLock held;
    std::string error;
    ASSERT_TRUE(held.Acquire(dir.File("out"), "dotprint", &error)) << error;
    const CommandRun refused = RunCommand(Join({"--chart-size 64x48 -q", db}));
    EXPECT_EQ(refused.status, 256);
    EXPECT_NE(refused.output.find("another dotprint run is writing into this directory"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(Contents(dir.File("out")), before);
  }

  // A long run, stopped once its first temporary file exists (bounded wait).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string out = dir.File("out");
    const std::string database = dir.File("fixture.db");
    execl(DOTPRINT_COMMAND, DOTPRINT_COMMAND, "--chart-size", "4000x6000", "-q", "--threads", "1",
          "--database", database.c_str(), "-o", out.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the cleanup of the test process, which this child
    // must not carry out a second time.
    _exit(127);
  }
  bool started = false;
  for (int i = 0; i < 2000 && !started; ++i) {
    // The lock file remains from the earlier runs, so counting it would end the wait at once. Up
    // to 2000 pauses of 5 ms make about 10 seconds.
    for (const auto& [name, bytes] : Contents(dir.File("out")))
      started = started || (name[0] == '.' && name != ".dotprint.lock");
    if (!started) usleep(5000);
  }
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(started);
  // The command must die of the signal itself; a run that had finished, or that turned the signal
  // into an exit code, would fail here.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(Contents(dir.File("out")), before);
}

// Standard input spooled to a temporary file: a run stopped while it still
// reads leaves no copy behind.
TEST(DotprintCommandTest, StoppedRunLeavesNoSpooledInput) {
  testsupport::TempDir dir;
  WriteDatabase(dir.File("fixture.db"));
  const std::string spool = dir.File("tmp");
  std::filesystem::create_directory(spool);
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(input[0], 0);
    close(input[0]);
    close(input[1]);
    // Set in the child alone, this points the command at a directory that starts empty, so
    // whatever appears there is its own spool file.
    setenv("TMPDIR", spool.c_str(), 1);
    const std::string out = dir.File("out");
    const std::string database = dir.File("fixture.db");
    execl(DOTPRINT_COMMAND, DOTPRINT_COMMAND, "-", "-q", "--database", database.c_str(), "-o",
          out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  // A few bytes of a PPM header, the rest never sent: the run waits on its input.
  ASSERT_EQ(write(input[1], "P6 64 64 255\n", 13), 13);
  bool spooled = false;
  for (int i = 0; i < 2000 && !spooled; ++i) {
    spooled = !Contents(spool).empty();
    if (!spooled) usleep(5000);
  }
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The write end stays open until the child has been reaped: closing it earlier would signal end
  // of input, and the run could end by itself instead of by SIGTERM.
  close(input[1]);
  EXPECT_TRUE(spooled);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(Contents(spool).empty());
}

}  // namespace
}  // namespace dotprint
