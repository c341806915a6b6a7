// The CUPS filter on an A4 page at 600 dpi (4960 x 7016 pixels of the test
// chart as 8-bit RGB CUPS raster), with the PPD's default choices (the first
// parameter set of the sample database's first model). The filter runs as
// the spooler runs it: a process of its own, reading the raster file and the
// PPD, writing dot pages to a file. It is set against
//  - dotprint as a process on the same raster file with the same output (the
//    dot pages in a file, no planes or preview): the same page through
//    dotprint's pipeline, start-up, reading and writing included;
//  - the pipeline alone in this process: the same raster read, no process
//    start, no PPD; with no output (pipeline_s) and writing the same dot
//    pages to a file (pipeline_dots_s).
// Counters: seconds per page of each (the best of the runs), the filter's
// added share against each (the aim is 10 % at most against dotprint), and
// the peak resident memory of both processes (the aim is under 64 MiB). The two outputs must be
// byte for byte the same, or the benchmark fails.
// RASTERTODOTS_COMPARE=<another build of the filter> times that one too in
// the same run (compare_s, filter_over_compare), for before/after figures.
#include <benchmark/benchmark.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "joboptions.h"
#include "paramsetcatalog.h"
#include "pipeline.h"
#include "ppdwriter.h"
#include "rastersink.h"
#include "rastersource.h"
#include "testchart.h"

namespace {

using namespace dotprint;

constexpr int kWidth = 4960, kHeight = 7016;

struct Files {
  std::filesystem::path dir, raster, ppd;
  std::string error;
};

// The chart as a raster file and the PPD of the first model, made once.
const Files& Prepared() {
  static const Files files = [] {
    Files f;
    f.dir = std::filesystem::temp_directory_path() / "rastertodots_bench";
    std::filesystem::create_directories(f.dir);
    f.raster = f.dir / "a4.ras";
    f.ppd = f.dir / "model.ppd";
    Catalog catalog;
    if (!ReadCatalog(SAMPLE_DATABASE, &catalog, &f.error)) return f;
    std::ofstream(f.ppd) << printopts::WritePpd(catalog.models.front(),
                                                std::filesystem::absolute(SAMPLE_DATABASE));
    cups_page_header2_t h{};
    h.cupsWidth = kWidth;
    h.cupsHeight = kHeight;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 24;
    h.cupsBytesPerLine = 3 * kWidth;
    h.cupsColorSpace = CUPS_CSPACE_RGB;
    h.HWResolution[0] = h.HWResolution[1] = 600;
    h.PageSize[0] = 595;
    h.PageSize[1] = 842;
    const int fd = open(f.raster.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    cups_raster_t* out = cupsRasterOpen(fd, CUPS_RASTER_WRITE_COMPRESSED);
    cupsRasterWriteHeader2(out, &h);
    TestChart chart(kWidth, kHeight);
    std::vector<uint8_t> rows(static_cast<size_t>(3 * kWidth) * 64);
    for (int y = 0; y < kHeight; y += 64) {
      const int count = std::min(64, kHeight - y);
      chart.RenderRows(y, count, rows.data());
      cupsRasterWritePixels(out, rows.data(), static_cast<unsigned>(3 * kWidth * count));
    }
    cupsRasterClose(out);
    close(fd);
    return f;
  }();
  return files;
}

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of the page through the pipeline alone, -1 with *error on failure;
// with `dots` set, the pipeline also writes the dot pages there as the
// filter does.
double PipelineAlone(const std::filesystem::path& path, const std::filesystem::path& dots,
                     std::string* error) {
  Catalog catalog;
  if (!ReadCatalog(SAMPLE_DATABASE, &catalog, error)) return -1;
  const std::filesystem::path database = std::filesystem::absolute(SAMPLE_DATABASE);
  const std::string name = database.filename().string(), dir = database.parent_path().string();
  Options options;
  options.model = catalog.models.front().modelId;
  JobChoice choice;
  if (!ChooseJob(options, catalog, kWidth, name, dir, &choice, error)) return -1;
  PipelineConfig config;
  config.settings = choice.settings;
  config.set = choice.set;
  config.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const Clock::time_point start = Clock::now();
  const int fd = open(path.c_str(), O_RDONLY);
  const int outFd = dots.empty() ? -1 : open(dots.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  cups_raster_t* in = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t header;
  bool ok = in != nullptr && cupsRasterReadHeader2(in, &header) != 0;
  if (ok) {
    RasterPageSource source(in, header, 1);
    RasterPageStream stream(outFd);
    RasterPageSink sink(&stream, header, static_cast<unsigned>(choice.settings.resolutionC),
                        static_cast<unsigned>(choice.settings.resolutionD), choice.set->identifier,
                        choice.model->modelId);
    if (outFd >= 0) config.sink = &sink;
    PipelineResult result;
    ok = RunPipeline(source, config, &result, error);
  }
  if (in != nullptr) cupsRasterClose(in);
  close(fd);
  if (outFd >= 0) close(outFd);
  return ok ? Since(start) : -1;
}

struct ProcessRun {
  double seconds = -1;
  long peakKiB = 0;
};

// Runs `argv` with standard input from `in`, output to `out`, messages to
// `log`, PPD set; seconds -1 when it fails.
ProcessRun RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& in,
                      const std::filesystem::path& out, const std::filesystem::path& log,
                      const std::filesystem::path& ppd) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ProcessRun run;
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int inFd = open(in.c_str(), O_RDONLY);
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    setenv("PPD", ppd.c_str(), 1);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) run.seconds = Since(start);
  run.peakKiB = usage.ru_maxrss;
  return run;
}

// Processes are started by a launcher forked before the benchmark's own
// buffers grow: a child's peak resident memory includes what the process it
// was forked from held, so children of the benchmark itself would report the
// pipeline's buffers of this process as theirs.
class Launcher {
 public:
  static Launcher& Instance() {
    static Launcher launcher;
    return launcher;
  }

  ProcessRun Run(const std::vector<std::string>& argv, const std::filesystem::path& in,
                 const std::filesystem::path& out, const std::filesystem::path& log,
                 const std::filesystem::path& ppd) {
    std::string request;
    for (const std::string& part : {in.string(), out.string(), log.string(), ppd.string()}) {
      request += part + '\0';
    }
    for (const std::string& a : argv) request += a + '\0';
    const uint32_t length = static_cast<uint32_t>(request.size());
    ProcessRun run;
    if (!Put(to_, &length, sizeof length) || !Put(to_, request.data(), length) ||
        !Get(from_, &run, sizeof run)) {
      run.seconds = -1;
    }
    return run;
  }

 private:
  Launcher() {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) return;
    if (fork() == 0) {
      close(to[1]);
      close(from[0]);
      Serve(to[0], from[1]);
      _exit(0);
    }
    close(to[0]);
    close(from[1]);
    to_ = to[1];
    from_ = from[0];
  }

  static bool Put(int fd, const void* data, size_t length) {
    return fd >= 0 && write(fd, data, length) == static_cast<ssize_t>(length);
  }
  static bool Get(int fd, void* data, size_t length) {
    auto* p = static_cast<char*>(data);
    while (length > 0) {
      const ssize_t got = read(fd, p, length);
      if (got <= 0) return false;
      p += got;
      length -= static_cast<size_t>(got);
    }
    return true;
  }

  static void Serve(int in, int out) {
    uint32_t length = 0;
    while (Get(in, &length, sizeof length)) {
      std::string request(length, '\0');
      if (!Get(in, request.data(), length)) return;
      std::vector<std::string> parts;
      for (size_t at = 0; at < request.size();) {
        const size_t end = request.find('\0', at);
        parts.push_back(request.substr(at, end - at));
        at = end + 1;
      }
      const ProcessRun run =
          RunProcess({parts.begin() + 4, parts.end()}, parts[0], parts[1], parts[2], parts[3]);
      if (!Put(out, &run, sizeof run)) return;
    }
  }

  int to_ = -1, from_ = -1;
};

bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return x && y &&
         std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

void BM_FilterAgainstDotprintAndPipeline(benchmark::State& state) {
  Launcher& launcher = Launcher::Instance();
  const Files& files = Prepared();
  if (!files.error.empty()) {
    state.SkipWithError(files.error.c_str());
    return;
  }
  const char* compare = std::getenv("RASTERTODOTS_COMPARE");
  const std::filesystem::path filterOut = files.dir / "filter.ras",
                              dotprintDir = files.dir / "dotprint",
                              compareOut = files.dir / "compare.ras";
  const std::vector<std::string> filter = {RASTERTODOTS, "1", "bench", "a4", "1", ""};
  const std::vector<std::string> dotprint = {DOTPRINT,
                                             "-q",
                                             "--no-planes",
                                             "--no-preview",
                                             "--database",
                                             std::filesystem::absolute(SAMPLE_DATABASE),
                                             "-o",
                                             dotprintDir.string(),
                                             files.raster.string()};
  long filterPeak = 0, dotprintPeak = 0;
  // Best of the runs: the figure least disturbed by whatever else the
  // machine does; the timed runs interleave, so each kind sees the same load.
  constexpr double kNone = 1e30;
  double filterSeconds = kNone, dotprintSeconds = kNone, pipelineSeconds = kNone,
         pipelineDotsSeconds = kNone, compareSeconds = kNone;
  std::string error;
  bool checked = false;
  for (auto _ : state) {
    const double alone = PipelineAlone(files.raster, "", &error);
    const double writing = PipelineAlone(files.raster, files.dir / "pipeline.ras", &error);
    if (alone < 0 || writing < 0) {
      state.SkipWithError(error.c_str());
      break;
    }
    pipelineSeconds = std::min(pipelineSeconds, alone);
    pipelineDotsSeconds = std::min(pipelineDotsSeconds, writing);
    const ProcessRun d = launcher.Run(dotprint, "/dev/null", files.dir / "dotprint.out",
                                      files.dir / "dotprint.log", files.ppd);
    if (d.seconds < 0) {
      state.SkipWithError(
          ("dotprint failed; see " + (files.dir / "dotprint.log").string()).c_str());
      break;
    }
    dotprintSeconds = std::min(dotprintSeconds, d.seconds);
    dotprintPeak = std::max(dotprintPeak, d.peakKiB);
    if (compare != nullptr) {
      const ProcessRun c = launcher.Run({compare, "1", "bench", "a4", "1", ""}, files.raster,
                                        compareOut, files.dir / "compare.log", files.ppd);
      if (c.seconds < 0) {
        state.SkipWithError(
            ("the filter to compare failed; see " + (files.dir / "compare.log").string()).c_str());
        break;
      }
      compareSeconds = std::min(compareSeconds, c.seconds);
    }
    const ProcessRun f =
        launcher.Run(filter, files.raster, filterOut, files.dir / "filter.log", files.ppd);
    if (f.seconds < 0) {
      state.SkipWithError(
          ("the filter failed; see " + (files.dir / "filter.log").string()).c_str());
      break;
    }
    filterSeconds = std::min(filterSeconds, f.seconds);
    filterPeak = std::max(filterPeak, f.peakKiB);
    state.SetIterationTime(f.seconds);
    if (!checked) {
      checked = true;
      if (!SameBytes(filterOut, dotprintDir / "dots.ras") ||
          !SameBytes(filterOut, files.dir / "pipeline.ras") ||
          (compare != nullptr && !SameBytes(filterOut, compareOut))) {
        state.SkipWithError("the filter's dot pages differ from dotprint's (or the other build's)");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
  if (filterSeconds == kNone) return;
  state.counters["filter_s"] = filterSeconds;
  state.counters["dotprint_s"] = dotprintSeconds;
  state.counters["pipeline_s"] = pipelineSeconds;
  state.counters["pipeline_dots_s"] = pipelineDotsSeconds;
  state.counters["added_vs_dotprint_percent"] = 100.0 * (filterSeconds / dotprintSeconds - 1.0);
  state.counters["added_vs_pipeline_dots_percent"] =
      100.0 * (filterSeconds / pipelineDotsSeconds - 1.0);
  state.counters["added_vs_pipeline_percent"] = 100.0 * (filterSeconds / pipelineSeconds - 1.0);
  state.counters["filter_peak_rss_MiB"] = static_cast<double>(filterPeak) / 1024.0;
  state.counters["dotprint_peak_rss_MiB"] = static_cast<double>(dotprintPeak) / 1024.0;
  if (compare != nullptr) {
    state.counters["compare_s"] = compareSeconds;
    state.counters["filter_over_compare"] = filterSeconds / compareSeconds;
  }
}

// The time is the filter's; each iteration also runs dotprint and the
// pipeline alone.
BENCHMARK(BM_FilterAgainstDotprintAndPipeline)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
