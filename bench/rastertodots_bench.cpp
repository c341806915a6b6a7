// The CUPS filter on an A4 page at 600 dpi (4960 x 7016 pixels of the test
// chart as 8-bit RGB CUPS raster), with the PPD's default choices (the first
// parameter set of the sample database's first model), against the same page
// of the same file and the same set through the pipeline alone, with no
// outputs. The filter runs as the
// spooler runs it: a process of its own, reading the raster file and the PPD,
// writing dot pages. Counters: seconds per page of each, the filter's added
// share of the pipeline's time (the aim is 10 % at most) and the filter
// process's peak resident memory (the aim is under 64 MiB).
#include <benchmark/benchmark.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "joboptions.h"
#include "paramsetcatalog.h"
#include "pipeline.h"
#include "ppdwriter.h"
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

// Seconds of the page through the pipeline alone, -1 with *error on failure.
double PipelineAlone(const std::filesystem::path& path, std::string* error) {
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
  cups_raster_t* in = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t header;
  bool ok = in != nullptr && cupsRasterReadHeader2(in, &header) != 0;
  if (ok) {
    RasterPageSource source(in, header, 1);
    PipelineResult result;
    ok = RunPipeline(source, config, &result, error);
  }
  if (in != nullptr) cupsRasterClose(in);
  close(fd);
  return ok ? Since(start) : -1;
}

void BM_FilterAgainstPipeline(benchmark::State& state) {
  const Files& files = Prepared();
  if (!files.error.empty()) {
    state.SkipWithError(files.error.c_str());
    return;
  }
  long peakKiB = 0;
  double filterSeconds = 0, pipelineSeconds = 0;
  std::string error;
  for (auto _ : state) {
    const double alone = PipelineAlone(files.raster, &error);
    if (alone < 0) {
      state.SkipWithError(error.c_str());
      break;
    }
    pipelineSeconds += alone;
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
      const int in = open(files.raster.c_str(), O_RDONLY);
      const int out = open("/dev/null", O_WRONLY);
      const int err = open((files.dir / "filter.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      setenv("PPD", files.ppd.c_str(), 1);
      execl(RASTERTODOTS, "rastertodots", "1", "bench", "a4", "1", "", nullptr);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double seconds = Since(start);
    filterSeconds += seconds;
    state.SetIterationTime(seconds);
    peakKiB = std::max(peakKiB, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError(
          ("the filter failed; see " + (files.dir / "filter.log").string()).c_str());
      break;
    }
  }
  const double runs = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
  state.counters["filter_s"] = filterSeconds / runs;
  state.counters["pipeline_s"] = pipelineSeconds / runs;
  state.counters["added_percent"] = 100.0 * (filterSeconds / pipelineSeconds - 1.0);
  state.counters["filter_peak_rss_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}

// The time is the filter's; each iteration also runs the pipeline alone.
BENCHMARK(BM_FilterAgainstPipeline)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
