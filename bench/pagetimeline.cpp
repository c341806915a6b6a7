// Where the time of the benchmark's A4 page goes: the page run once to warm
// up, then again with the pipeline's timeline kept, printed as each stage's
// busy time, each halftone chain's waits (for the band's colour, or for a
// worker to take the task once it was ready) and a text chart of the workers
// over time.
//   dotprint_timeline [threads] [outputs 0|1] [runs] [chart columns] [slots] [chains]
// (slots: bands in flight, chains: halftone handles; 0 = the pipeline's
// choice).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "pagejob.h"
#include "pipeline.h"
#include "testchart.h"

namespace {

using namespace dotprint;

constexpr int kWidth = 4960, kHeight = 7016;

char Mark(const TaskSpan& span) {
  const std::string stage = span.stage;
  if (stage == "halftone") return static_cast<char>('0' + span.index % 10);
  if (stage == "convert") return 'c';
  if (stage == "read") return 'r';
  if (stage == "output") return 'o';
  if (stage == "sink") return 's';
  if (stage == "render") return 'p';
  if (stage == "write") return 'w';
  return '?';
}

void PrintStages(const std::vector<TaskSpan>& spans, double total) {
  struct Sum {
    int tasks = 0;
    double busy = 0, longest = 0;
  };
  std::map<std::string, Sum> sums;
  for (const TaskSpan& s : spans) {
    Sum& sum = sums[s.stage];
    ++sum.tasks;
    sum.busy += s.end - s.start;
    sum.longest = std::max(sum.longest, s.end - s.start);
  }
  std::printf("page %.1f ms\n%-9s %6s %9s %9s %9s\n", total * 1e3, "stage", "tasks", "busy ms",
              "mean us", "max us");
  for (const auto& [stage, sum] : sums) {
    std::printf("%-9s %6d %9.1f %9.1f %9.1f\n", stage.c_str(), sum.tasks, sum.busy * 1e3,
                sum.busy / sum.tasks * 1e6, sum.longest * 1e6);
  }
}

// Per halftone chain: when it started and ended, its busy time, and the time
// between its bands split into waiting for the band's colour and waiting for
// a worker after the colour was done.
void PrintChains(const std::vector<TaskSpan>& spans) {
  std::map<int, double> colourDone;  // band -> end of its last convert task
  std::map<int, std::vector<TaskSpan>> chains;
  for (const TaskSpan& s : spans) {
    if (std::string(s.stage) == "convert") colourDone[s.band] = std::max(colourDone[s.band], s.end);
    if (std::string(s.stage) == "halftone") chains[s.index].push_back(s);
  }
  std::printf("\n%-6s %8s %8s %8s %12s %12s %10s\n", "chain", "start", "end", "busy", "colour wait",
              "worker wait", "bands");
  for (auto& [index, chain] : chains) {
    std::sort(chain.begin(), chain.end(),
              [](const TaskSpan& a, const TaskSpan& b) { return a.band < b.band; });
    double busy = 0, colourWait = 0, workerWait = 0, previous = 0;
    for (const TaskSpan& s : chain) {
      busy += s.end - s.start;
      const double ready = std::max(previous, colourDone[s.band]);
      colourWait += std::max(0.0, colourDone[s.band] - previous);
      workerWait += std::max(0.0, s.start - ready);
      previous = s.end;
    }
    std::printf("%-6d %8.1f %8.1f %8.1f %12.1f %12.1f %10zu\n", index, chain.front().start * 1e3,
                chain.back().end * 1e3, busy * 1e3, colourWait * 1e3, workerWait * 1e3,
                chain.size());
  }
}

// One row per worker, one column per slice of time: the stage that took most
// of the slice (halftone chains by their digit), '.' when idle.
void PrintChart(const std::vector<TaskSpan>& spans, int threads, double total, int columns) {
  const double slice = total / columns;
  std::printf(
      "\none column = %.2f ms; 0-9 halftone chain, c convert, r read, o plane output,\n"
      "s sink, p preview render, w preview write, . idle\n",
      slice * 1e3);
  for (int w = 0; w < threads; ++w) {
    std::string row(static_cast<size_t>(columns), '.');
    std::vector<double> filled(static_cast<size_t>(columns), 0.0);
    for (const TaskSpan& s : spans) {
      if (s.worker != w) continue;
      const int first = std::clamp(static_cast<int>(s.start / slice), 0, columns - 1);
      const int last = std::clamp(static_cast<int>(s.end / slice), 0, columns - 1);
      for (int c = first; c <= last; ++c) {
        const double overlap = std::min(s.end, (c + 1) * slice) - std::max(s.start, c * slice);
        if (overlap > filled[static_cast<size_t>(c)]) {
          filled[static_cast<size_t>(c)] = overlap;
          row[static_cast<size_t>(c)] = Mark(s);
        }
      }
    }
    std::printf("%3d %s\n", w, row.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 && std::atoi(argv[1]) > 0
                          ? std::atoi(argv[1])
                          : static_cast<int>(std::thread::hardware_concurrency());
  const bool outputs = argc > 2 && std::atoi(argv[2]) != 0;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
  const int columns = argc > 4 ? std::clamp(std::atoi(argv[4]), 10, 1000) : 120;
  std::string error;
  const std::unique_ptr<pagebench::PageJob> job =
      pagebench::TableDiffusionJob(SAMPLE_DATABASE, kWidth, &error);
  if (!job) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "dotprint_timeline";
  std::filesystem::create_directories(out);
  PipelineConfig config = pagebench::PageConfig(*job, threads, outputs ? out.string() : "");
  config.slots = argc > 5 ? std::atoi(argv[5]) : 0;
  config.halftoneChains = argc > 6 ? std::atoi(argv[6]) : 0;
  std::vector<TaskSpan> spans;
  PipelineResult result;
  for (int run = 0; run < runs; ++run) {
    spans.clear();
    config.timeline = &spans;
    TestChart chart(kWidth, kHeight);
    result = PipelineResult();
    if (!RunPipeline(chart, config, &result, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::printf("run %d: %.1f ms (set-up %.1f ms, closing %.1f ms)\n", run,
                result.seconds.total * 1e3, result.seconds.setup * 1e3, result.seconds.close * 1e3);
  }
  std::filesystem::remove_all(out);
  std::printf("threads %d, outputs %d, bands of %d lines\n", threads, outputs ? 1 : 0,
              result.bandLines);
  PrintStages(spans, result.seconds.total);
  PrintChains(spans);
  PrintChart(spans, threads, result.seconds.total, columns);
  return 0;
}
