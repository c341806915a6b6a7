// Pixel rates of the error-diffusion kernels, per bit depth and scan
// direction, on an ink plane made from a photograph and on flat tints, beside
// the CUPS driver dither (cupsDitherLine, then cupsPackHorizontal to 1-bit
// dots) and the ordered dither on the same planes; the ratios close the run.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/memblock.h"
#include "databasewriter.h"
#include "dotrune.h"
#include "halftone/methoddescriptor.h"
#include "halftone/methodparams.h"
#include "halftone/methods/historydiffusion.h"
#include "halftone/methods/tablediffusion.h"
#include "halftone/registry.h"
#include "halftonetables.h"
#include "paramsettable.h"

// The CUPS driver header defines min and max as macros; it comes last.
#include <cupsfilters/driver.h>
#undef min
#undef max

namespace {

constexpr int32_t kWidth = 4800;  // an 8-inch line at 600 dpi
constexpr int32_t kRows = 64;     // lines cycled through per plane
const char* const kPhotoPath = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

struct Plane {
  std::string name;
  std::vector<uint8_t> ink;     // kRows × kWidth ink levels, 255 = full ink
  std::vector<int16_t> levels;  // the same in CUPS's 0 … 4095 intensities
  const uint8_t* Row(int32_t line) const {
    return ink.data() + static_cast<size_t>(line % kRows) * kWidth;
  }
  const int16_t* LevelRow(int32_t line) const {
    return levels.data() + static_cast<size_t>(line % kRows) * kWidth;
  }
};

void FillLevels(Plane& plane) {
  plane.levels.resize(plane.ink.size());
  for (size_t i = 0; i < plane.ink.size(); ++i) {
    plane.levels[i] = static_cast<int16_t>(plane.ink[i] * 4095 / 255);
  }
}

// Black ink for the photograph's luminance, the rows stretched to the print
// width by linear interpolation; empty when the file cannot be read.
Plane PhotoPlane() {
  Plane plane{"photo", {}, {}};
  const char* path = std::getenv("DIFFUSION_BENCH_PHOTO");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path != nullptr ? path : kPhotoPath) == 0) {
    return plane;
  }
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> gray(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, gray.data(), 0, nullptr) == 0) return plane;
  const auto width = static_cast<int32_t>(image.width);
  const auto height = static_cast<int32_t>(image.height);
  plane.ink.resize(static_cast<size_t>(kRows) * kWidth);
  for (int32_t row = 0; row < kRows; ++row) {
    // Rows spread over the picture's height, so the plane holds its range.
    const uint8_t* source = gray.data() + static_cast<size_t>(row * height / kRows) * width;
    for (int32_t x = 0; x < kWidth; ++x) {
      const int64_t pos = static_cast<int64_t>(x) * (width - 1) * 256 / (kWidth - 1);
      const int32_t left = static_cast<int32_t>(pos >> 8);
      const int32_t frac = static_cast<int32_t>(pos & 255);
      const int32_t right = left + 1 < width ? left + 1 : left;
      const int32_t luma = (source[left] * (256 - frac) + source[right] * frac) >> 8;
      plane.ink[static_cast<size_t>(row) * kWidth + static_cast<size_t>(x)] =
          static_cast<uint8_t>(255 - luma);
    }
  }
  FillLevels(plane);
  return plane;
}

Plane FlatPlane(uint8_t tint) {
  char name[16];
  std::snprintf(name, sizeof name, "flat%d", tint);
  Plane plane{name, std::vector<uint8_t>(kRows * kWidth, tint), {}};
  FillLevels(plane);
  return plane;
}

std::vector<uint16_t> LinearCurve() {
  std::vector<uint16_t> curve(256);
  for (int i = 0; i < 256; ++i) curve[static_cast<size_t>(i)] = static_cast<uint16_t>(16 * i);
  return curve;
}

// One method instance, started through its descriptor.
class Method {
 public:
  Method(const dotrune::MethodDescriptor& method, dotrune::MethodInitParams params,
         std::vector<uint8_t> componentTable)
      : method_(method), params_(params), componentTable_(std::move(componentTable)) {
    curves_ = dbwriter::ToneCurveSet({LinearCurve()});
    params_.halftoneTable = curves_.data();
    params_.halftoneTableSize = static_cast<uint32_t>(curves_.size());
    if (!componentTable_.empty()) {
      params_.componentTable = componentTable_.data();
      params_.componentTableSize = static_cast<uint32_t>(componentTable_.size());
    }
    status_ = method_.init(&params_, &state_);
  }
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

dotrune::MethodInitParams Params(int32_t methodIndex, int32_t bits, int32_t levels) {
  dotrune::MethodInitParams params{};
  params.methodIndex = methodIndex;
  params.resolutionA = params.resolutionB = params.resolutionC = params.resolutionD = 360;
  params.outputBits = bits;
  params.levels = levels;
  params.maxPixels = kWidth;
  return params;
}

int32_t LevelsOf(int32_t bits) { return bits == 1 ? 2 : (bits == 2 ? 4 : 16); }

std::vector<uint8_t> HistoryTables() {
  // Mild threshold offsets after dense dot patterns, noise gated after a
  // blank history, as a tuned table set would have.
  dbwriter::DiffusionTables tables;
  tables.noiseWidth = 64;
  tables.noiseHeight = 64;
  uint32_t seed = 12345;
  for (int i = 0; i < 64 * 64; ++i) {
    seed = seed * 1103515245u + 12345u;
    tables.noise.push_back(static_cast<int16_t>(static_cast<int32_t>((seed >> 16) % 33) - 16));
  }
  for (int t = 0; t < 2; ++t) {
    for (int h = 0; h < 256; ++h) {
      tables.thresholds[t].push_back(static_cast<int16_t>(__builtin_popcount(h) * 3));
      tables.zeroError[t].push_back(static_cast<int16_t>(h == 0 ? 1 : 0));
    }
  }
  return dbwriter::DiffusionTableSet(tables);
}

std::vector<uint8_t> DitherMatrix() {
  // Bayer order scaled to the tone range.
  std::vector<uint16_t> thresholds(64);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      int v = 0;
      for (int bit = 0; bit < 3; ++bit) {
        const int xb = (x >> bit) & 1;
        const int yb = (y >> bit) & 1;
        v |= ((xb ^ yb) << (2 * (2 - bit) + 1)) | (yb << (2 * (2 - bit)));
      }
      thresholds[static_cast<size_t>(y * 8 + x)] = static_cast<uint16_t>(32 + v * 63);
    }
  }
  return dbwriter::DitherMatrixContainer(8, 8, 1, thresholds);
}

void TableKernel(benchmark::State& run, const Plane* plane, int32_t bits, bool leftToRight) {
  Method method(dotrune::kTableDiffusion, Params(2, bits, LevelsOf(bits)), {});
  if (!method.ok()) return run.SkipWithError("init failed");
  auto* state = method.As<dotrune::TableDiffusionState>();
  const auto kernel = leftToRight ? state->kernelLeftToRight : state->kernelRightToLeft;
  std::vector<uint8_t> dst(static_cast<size_t>(kWidth * bits / 8));
  int32_t line = 0;
  for (auto _ : run) {
    kernel(plane->Row(line), dst.data(), kWidth, 0, 1, state);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    ++line;
  }
  run.SetItemsProcessed(run.iterations() * kWidth);
}

void HistoryKernel(benchmark::State& run, const Plane* plane, int32_t bits, bool leftToRight) {
  Method method(dotrune::kHistoryDiffusion, Params(4, bits, LevelsOf(bits)), HistoryTables());
  if (!method.ok()) return run.SkipWithError("init failed");
  auto* state = method.As<dotrune::HistoryDiffusionState>();
  const auto kernel = leftToRight ? state->kernelLeftToRight : state->kernelRightToLeft;
  std::vector<uint8_t> dst(static_cast<size_t>(kWidth * bits / 8));
  int32_t line = 0;
  for (auto _ : run) {
    kernel(plane->Row(line), dst.data(), kWidth, 0, line, 1, state);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    ++line;
  }
  run.SetItemsProcessed(run.iterations() * kWidth);
}

void OrderedDither(benchmark::State& run, const Plane* plane) {
  Method method(dotrune::kOrderedDither, Params(0, 1, 2), DitherMatrix());
  if (!method.ok()) return run.SkipWithError("init failed");
  std::vector<uint8_t> dst(kWidth / 8);
  int32_t line = 0;
  for (auto _ : run) {
    (void)dotrune::kOrderedDither.binarizeLine(plane->Row(line), dst.data(), kWidth, 0, line, 1,
                                               method.state());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    ++line;
  }
  run.SetItemsProcessed(run.iterations() * kWidth);
}

// The CUPS driver path: error diffusion into one byte per pixel through a
// two-entry lookup table (off, full dot), then packing to 1-bit dots.
void CupsDither(benchmark::State& run, const Plane* plane) {
  const float values[2] = {0.0f, 1.0f};
  cups_lut_t* lut = cupsLutNew(2, values);
  cups_dither_t* dither = cupsDitherNew(kWidth);
  if (lut == nullptr || dither == nullptr) return run.SkipWithError("CUPS set-up failed");
  std::vector<uint8_t> pixels(kWidth);
  std::vector<uint8_t> dst(kWidth / 8);
  int32_t line = 0;
  for (auto _ : run) {
    cupsDitherLine(dither, lut, plane->LevelRow(line), 1, pixels.data());
    cupsPackHorizontal(pixels.data(), dst.data(), kWidth, 0, 1);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    ++line;
  }
  run.SetItemsProcessed(run.iterations() * kWidth);
  cupsDitherDelete(dither);
  cupsLutDelete(lut);
}

// A whole job through the exports: four inks of a CMYK pixel line (ink
// planes from `plane`, shifted against each other) halftoned by the codes 1,
// 3, 5 and 302, one HT2Binary call per ink and line.
void ExportedJob(benchmark::State& run, const Plane* plane) {
  char directory[] = "/tmp/diffusion_bench.XXXXXX";
  if (mkdtemp(directory) == nullptr) return run.SkipWithError("no temporary directory");
  const std::string file = std::string(directory).append("/bench.db");
  JobSettings settings{};
  settings.modelId = 7;
  std::snprintf(settings.databaseName, sizeof settings.databaseName, "bench.db");
  settings.databaseDir = directory;
  settings.selectorE = 127;
  settings.resolutionA = settings.resolutionB = settings.resolutionC = settings.resolutionD = 360;
  settings.maxLinePixels = kWidth;

  dbwriter::ParamSetRecord record;
  record.identifier = dbwriter::IdentifierForKind(1, settings);
  record.halftoneTableId = 1;
  const uint32_t codes[4] = {1, 3, 5, 302};
  for (size_t c = 0; c < 4; ++c) {
    record.components[c] = {0, 2, 1, codes[c] == 5 ? 2u : 0u, codes[c], 0};
  }
  dbwriter::DatabaseWriter db;
  db.Add(dbwriter::kKeyParamSet, 7 + 1000, dbwriter::BuildParamSetTable(1, {record}));
  db.Add(dbwriter::kKeyHalftone, 1, dbwriter::ToneCurveSet({4, LinearCurve()}));
  db.Add(dbwriter::kKeyHalftone, 2, HistoryTables());
  db.WriteFile(file);

  HalftoneHandle* handle = nullptr;
  if (HT2Open(&handle) != 0 || HT2Init(&settings, handle) <= 0) {
    HT2Close(handle);
    std::remove(file.c_str());
    rmdir(directory);
    return run.SkipWithError("job set-up failed");
  }
  constexpr int32_t kLayoutCmyk32 = 13;
  std::vector<uint8_t> pixels(static_cast<size_t>(kRows) * kWidth * 4);
  for (int32_t line = 0; line < kRows; ++line) {
    for (int32_t x = 0; x < kWidth; ++x) {
      for (int32_t c = 0; c < 4; ++c) {
        pixels[(static_cast<size_t>(line) * kWidth + static_cast<size_t>(x)) * 4 +
               static_cast<size_t>(c)] = plane->Row(line + 16 * c)[(x + 997 * c) % kWidth];
      }
    }
  }
  std::vector<uint8_t> dst[4];
  for (auto& d : dst) d.resize(kWidth / 8);
  uint32_t line = 0;
  for (auto _ : run) {
    const uint8_t* row = pixels.data() + static_cast<size_t>(line % kRows) * kWidth * 4;
    for (int32_t c = 0; c < 4; ++c) {
      (void)HT2Binary(row, dst[c].data(), kLayoutCmyk32, c, kWidth, 0, 0, 0, 0, 0, line, handle);
    }
    benchmark::ClobberMemory();
    ++line;
  }
  run.SetItemsProcessed(run.iterations() * kWidth * 4);
  HT2Close(handle);
  std::remove(file.c_str());
  rmdir(directory);
}

// Console output as usual, keeping each benchmark's pixel rate.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that saved output stays plain text.
  RateReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto it = run.counters.find("items_per_second");
      if (it != run.counters.end() && run.run_type == Run::RT_Iteration) {
        rates[run.benchmark_name()] = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

void PrintRatios(const std::map<std::string, double>& rates, const std::vector<Plane>& planes) {
  struct Target {
    const char* label;
    std::string prefix;
    double needed;
  };
  const Target targets[] = {{"table diffusion 1-bit, left to right", "table/1bit/ltr/", 5.0},
                            {"table diffusion 1-bit, right to left", "table/1bit/rtl/", 5.0},
                            {"history diffusion 1-bit, left to right", "history/1bit/ltr/", 3.0},
                            {"history diffusion 1-bit, right to left", "history/1bit/rtl/", 3.0},
                            {"ordered dither 1-bit", "ordered/1bit/", 20.0}};
  std::printf("\nPixel rates against cupsDitherLine + cupsPackHorizontal (single thread)\n");
  std::printf("%-8s %-40s %12s %12s %8s %7s\n", "plane", "kernel", "Mpixel/s", "CUPS Mpx/s",
              "ratio", "target");
  for (const Plane& plane : planes) {
    const auto cups = rates.find(std::string("cups/1bit/").append(plane.name));
    if (cups == rates.end() || cups->second <= 0) continue;
    for (const Target& target : targets) {
      const auto it = rates.find(std::string(target.prefix).append(plane.name));
      if (it == rates.end()) continue;
      const double ratio = it->second / cups->second;
      std::printf("%-8s %-40s %12.1f %12.1f %7.1fx %5.0fx %s\n", plane.name.c_str(), target.label,
                  it->second / 1e6, cups->second / 1e6, ratio, target.needed,
                  ratio >= target.needed ? "met" : "MISSED");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::vector<Plane> planes;
  Plane photo = PhotoPlane();
  if (photo.ink.empty()) {
    std::fprintf(stderr, "photograph %s not readable (package python3-skimage); flat tints only\n",
                 kPhotoPath);
  } else {
    planes.push_back(std::move(photo));
  }
  for (const uint8_t tint : {uint8_t{32}, uint8_t{128}, uint8_t{224}}) {
    planes.push_back(FlatPlane(tint));
  }

  // Names are "method/depth[/direction]/plane"; snprintf sidesteps a false
  // -Wrestrict of GCC 12 on chained string additions.
  char name[96];
  for (const Plane& plane : planes) {
    const Plane* p = &plane;
    const char* tag = plane.name.c_str();
    std::snprintf(name, sizeof name, "cups/1bit/%s", tag);
    benchmark::RegisterBenchmark(name, CupsDither, p);
    std::snprintf(name, sizeof name, "ordered/1bit/%s", tag);
    benchmark::RegisterBenchmark(name, OrderedDither, p);
    std::snprintf(name, sizeof name, "export/cmyk-1bit/%s", tag);
    benchmark::RegisterBenchmark(name, ExportedJob, p);
    for (const int32_t bits : {1, 2, 4}) {
      for (const bool ltr : {true, false}) {
        const char* direction = ltr ? "ltr" : "rtl";
        std::snprintf(name, sizeof name, "table/%dbit/%s/%s", bits, direction, tag);
        benchmark::RegisterBenchmark(name, TableKernel, p, bits, ltr);
        std::snprintf(name, sizeof name, "history/%dbit/%s/%s", bits, direction, tag);
        benchmark::RegisterBenchmark(name, HistoryKernel, p, bits, ltr);
      }
    }
  }
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter.rates, planes);
  benchmark::Shutdown();
  return 0;
}
