// Pieces the halftone benchmarks share: the ink planes they run on (a
// photograph and flat tints), method instances, the CUPS driver dither they
// are measured against, a whole job through the exports, and the closing
// table of rate ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/memblock.h"
#include "common/status.h"
#include "dotrune.h"
#include "halftone/methoddescriptor.h"
#include "halftone/methodparams.h"
#include "paramsettable.h"

namespace halftonebench {

inline constexpr int32_t kWidth = 4800;  // an 8-inch line at 600 dpi
inline constexpr int32_t kRows = 64;     // lines cycled through per plane
inline constexpr const char* kPhotoPath =
    "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// A named test image of one or more inks, each kRows × kWidth.
struct Plane {
  std::string name;
  std::vector<std::vector<uint8_t>> ink;     // per ink, 255 = full ink
  std::vector<std::vector<int16_t>> levels;  // the same in CUPS's 0 … 4095 intensities
  int32_t Inks() const { return static_cast<int32_t>(ink.size()); }
  const uint8_t* Row(int32_t member, int32_t line) const {
    return ink[static_cast<size_t>(member)].data() + static_cast<size_t>(line % kRows) * kWidth;
  }
  const int16_t* LevelRow(int32_t member, int32_t line) const {
    return levels[static_cast<size_t>(member)].data() + static_cast<size_t>(line % kRows) * kWidth;
  }
};

// A plane of the given inks, with their CUPS intensities filled in.
Plane MakePlane(std::string name, std::vector<std::vector<uint8_t>> ink);

// The photograph in `format` (a PNG_FORMAT_* value), read from the file named
// by the environment variable `pathVariable` or else from kPhotoPath.
struct Photo {
  std::vector<uint8_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  bool empty() const { return pixels.empty(); }
  // The picture row behind plane row `row`: rows spread over the picture's
  // height, so that a plane holds its range.
  const uint8_t* SourceRow(int32_t row) const;
};
Photo ReadPhoto(const char* pathVariable, uint32_t format);

// `photo` (when it has inks; otherwise a note on stderr) followed by flat
// tints of 32, 128 and 224 with `inks` inks each.
std::vector<Plane> BenchPlanes(Plane photo, int32_t inks);

std::vector<uint16_t> LinearCurve();
int32_t LevelsOf(int32_t bits);

// Parameters of a single-width 360 dpi job of kWidth pixels.
dotrune::MethodInitParams Params(int32_t methodIndex, int32_t bits, int32_t levels);

// One method instance, started through its descriptor on a linear tone curve
// and, when given, a component table; both validated first, as the frame does.
class Method {
 public:
  Method(const dotrune::MethodDescriptor& method, dotrune::MethodInitParams params,
         std::vector<uint8_t> componentTable);
  ~Method() { (void)method_.release(&state_); }
  Method(const Method&) = delete;
  Method& operator=(const Method&) = delete;
  bool ok() const { return status_ == common::kOk; }
  common::MemBlock* state() { return &state_; }
  template <typename State>
  State* As() {
    return static_cast<State*>(state_.data);
  }

 private:
  const dotrune::MethodDescriptor& method_;
  dotrune::MethodInitParams params_;
  std::vector<uint8_t> curves_;
  std::vector<uint8_t> componentTable_;
  common::MemBlock state_{};
  common::Status status_ = common::ERR_INVALID;
};

// Runs `line(n)` for n = 0, 1, … once per iteration, memory clobbered after
// each, and counts `pixels` items per line.
template <typename LineFn>
void TimeLines(benchmark::State& run, LineFn&& line, int64_t pixels = kWidth) {
  int32_t n = 0;
  for (auto _ : run) {
    line(n);
    benchmark::ClobberMemory();
    ++n;
  }
  run.SetItemsProcessed(run.iterations() * pixels);
}

// The CUPS driver path: error diffusion into one byte per pixel through a
// two-entry lookup table (off, full dot), then packing to 1-bit dots;
// `passes` (1 … kMaxCupsPasses) inks of `plane` per item, each its own
// dither line (ink j mod Inks()). CupsDitherPasses counts the pixels of
// every pass as items.
inline constexpr int32_t kMaxCupsPasses = 4;
void CupsDither(benchmark::State& run, const Plane* plane, int32_t passes);
void CupsDitherPasses(benchmark::State& run, const Plane* plane, int32_t passes);

// A job through the exports on a database written to a fresh temporary
// directory; closing the handle and removing the files on destruction.
class ExportJob {
 public:
  // `prefix` names the temporary directory.
  explicit ExportJob(const char* prefix);
  ~ExportJob();
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;
  bool haveDirectory() const { return haveDirectory_; }
  // A parameter-set record for the job's settings, its tone curves in
  // halftone table 1.
  dbwriter::ParamSetRecord Record() const;
  // Writes the database: `record`, linear curves for four inks as halftone
  // table 1 and `tables` as 2, 3, …; then opens the handle and starts the job
  // with `init` (HT2Init or HT2InitComponent). False when any of it fails.
  template <typename Init>
  bool Start(const dbwriter::ParamSetRecord& record,
             const std::vector<std::vector<uint8_t>>& tables, Init init) {
    if (!haveDirectory_) return false;
    WriteDatabase(record, tables);
    return HT2Open(&handle_) == 0 && init(&settings_, handle_) > 0;
  }
  HalftoneHandle* handle() const { return handle_; }

 private:
  void WriteDatabase(const dbwriter::ParamSetRecord& record,
                     const std::vector<std::vector<uint8_t>>& tables);

  char directory_[64] = {};
  bool haveDirectory_ = false;
  std::string file_;
  JobSettings settings_{};
  HalftoneHandle* handle_ = nullptr;
};

// kRows lines of CMYK pixels: ink c from plane ink c mod Inks(), shifted
// against each other by 16 lines and 997 pixels per ink.
std::vector<uint8_t> CmykLines(const Plane& plane);
inline constexpr int32_t kLayoutCmyk32 = 13;

// Console output as usual, keeping each benchmark's pixel rate.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  RateReporter();
  void ReportRuns(const std::vector<Run>& runs) override;
  std::map<std::string, double> rates;
};

// Benchmark names: "prefix/plane" and "method/<bits>bit/<ltr|rtl>/plane".
std::string Name(const char* prefix, const Plane& plane);
std::string KernelName(const char* method, int32_t bits, bool leftToRight, const Plane& plane);

// One row per plane of the closing table: the rate of benchmark
// `prefix` + plane name against that of `against` + plane name.
struct RatioTarget {
  std::string label;
  std::string prefix;
  std::string against;
  double needed;
};
struct RatioTable {
  const char* title;  // after a blank line
  int labelWidth;
  const char* rateHeading;
  const char* cupsHeading;
};
void PrintRatios(const RatioTable& table, const std::vector<RatioTarget>& targets,
                 const std::map<std::string, double>& rates, const std::vector<Plane>& planes);

// A benchmark program's main: the flags, the planes (`photo` and flat tints
// of `inks` inks), `add` registering the benchmarks, the run reported by a
// RateReporter, and `print` closing with the ratios.
int RunBenchmarks(int argc, char** argv, Plane (*photo)(), int32_t inks,
                  void (*add)(const std::vector<Plane>& planes),
                  void (*print)(const std::map<std::string, double>& rates,
                                const std::vector<Plane>& planes));

}  // namespace halftonebench
