// The host's whole job on an A4 page at 600 dpi (4960 x 7016 pixels): the
// test chart from RGB to 1-bit dots in four inks by the table error
// diffusion of the sample database, single-threaded, at 4 threads and at one
// thread per core; with and without writing the dot planes and the preview.
// Counters: seconds per page and the process's peak resident memory.
// On many cores the page takes as long as its slowest ink: each ink's
// halftoning is one chain of bands in order on its own handle, so four inks
// keep at most four threads halftoning while the others convert colour
// ahead. dotprint_timeline shows where one page's time goes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <thread>

#include "pagejob.h"
#include "pipeline.h"
#include "summary.h"
#include "testchart.h"

namespace {

using namespace dotprint;

constexpr int kWidth = 4960, kHeight = 7016;

void BM_A4Page(benchmark::State& state) {
  const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0))
                                         : static_cast<int>(std::thread::hardware_concurrency());
  const bool outputs = state.range(1) != 0;
  std::string error;
  const std::unique_ptr<pagebench::PageJob> job =
      pagebench::TableDiffusionJob(SAMPLE_DATABASE, kWidth, &error);
  if (!job) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "dotprint_bench";
  std::filesystem::create_directories(out);
  const PipelineConfig config = pagebench::PageConfig(*job, threads, outputs ? out.string() : "");
  double seconds = 0;
  for (auto _ : state) {
    TestChart chart(kWidth, kHeight);
    PipelineResult result;
    if (!RunPipeline(chart, config, &result, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    seconds += result.seconds.total;
    benchmark::DoNotOptimize(result.components.data());
  }
  std::filesystem::remove_all(out);
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
  state.counters["threads"] = threads;
  state.counters["s_per_page"] =
      seconds / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["peak_rss_MiB"] = static_cast<double>(PeakResidentKiB()) / 1024.0;
}

// Arguments: threads (0 = one per core), whether the outputs are written.
BENCHMARK(BM_A4Page)
    ->ArgNames({"threads", "outputs"})
    ->ArgsProduct({{1, 4, 0}, {0, 1}})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
