// Pixel rates of the per-level-weights diffusion and of the joint
// two-component diffusion, per bit depth and scan direction, on ink planes
// made from a photograph and on flat tints, beside the CUPS driver dither
// (cupsDitherLine, then cupsPackHorizontal to 1-bit dots); the ratios close
// the run. The joint method counts pixel pairs, against two CUPS passes.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/memblock.h"
#include "databasewriter.h"
#include "dotrune.h"
#include "halftone/methoddescriptor.h"
#include "halftone/methodparams.h"
#include "halftone/methods/leveldiffusion.h"
#include "halftone/methods/pairdiffusion.h"
#include "halftone/registry.h"
#include "halftone/tablecontainer.h"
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
  std::vector<uint8_t> ink[2];     // kRows × kWidth ink levels per member, 255 = full ink
  std::vector<int16_t> levels[2];  // the same in CUPS's 0 … 4095 intensities
  const uint8_t* Row(int32_t member, int32_t line) const {
    return ink[member].data() + static_cast<size_t>(line % kRows) * kWidth;
  }
  const int16_t* LevelRow(int32_t member, int32_t line) const {
    return levels[member].data() + static_cast<size_t>(line % kRows) * kWidth;
  }
};

void FillLevels(Plane& plane) {
  for (int32_t j = 0; j < 2; ++j) {
    plane.levels[j].resize(plane.ink[j].size());
    for (size_t i = 0; i < plane.ink[j].size(); ++i) {
      plane.levels[j][i] = static_cast<int16_t>(plane.ink[j][i] * 4095 / 255);
    }
  }
}

// Two inks from the photograph: the red and the blue channel's complement,
// rows stretched to the print width; empty when the file cannot be read.
Plane PhotoPlane() {
  Plane plane{"photo", {}, {}};
  const char* path = std::getenv("JOINT_BENCH_PHOTO");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path != nullptr ? path : kPhotoPath) == 0) {
    return plane;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return plane;
  const auto width = static_cast<int32_t>(image.width);
  const auto height = static_cast<int32_t>(image.height);
  for (int32_t j = 0; j < 2; ++j) {
    const int32_t channel = j == 0 ? 0 : 2;
    plane.ink[j].resize(static_cast<size_t>(kRows) * kWidth);
    for (int32_t row = 0; row < kRows; ++row) {
      const uint8_t* source = rgb.data() + static_cast<size_t>(row * height / kRows) * width * 3;
      for (int32_t x = 0; x < kWidth; ++x) {
        const int32_t sx =
            static_cast<int32_t>(static_cast<int64_t>(x) * (width - 1) / (kWidth - 1));
        plane.ink[j][static_cast<size_t>(row) * kWidth + static_cast<size_t>(x)] =
            static_cast<uint8_t>(255 - source[3 * sx + channel]);
      }
    }
  }
  FillLevels(plane);
  return plane;
}

Plane FlatPlane(uint8_t tint) {
  char name[16];
  std::snprintf(name, sizeof name, "flat%d", tint);
  Plane plane{name, {}, {}};
  for (auto& ink : plane.ink) ink.assign(static_cast<size_t>(kRows) * kWidth, tint);
  FillLevels(plane);
  return plane;
}

std::vector<uint16_t> LinearCurve() {
  std::vector<uint16_t> curve(256);
  for (int i = 0; i < 256; ++i) curve[static_cast<size_t>(i)] = static_cast<uint16_t>(16 * i);
  return curve;
}

uint32_t NextRandom(uint32_t* seed) {
  *seed = *seed * 1103515245u + 12345u;
  return *seed >> 16;
}

std::vector<uint8_t> NoiseTable(uint32_t seed) {
  std::vector<int8_t> noise;
  for (int i = 0; i < 64 * 64; ++i)
    noise.push_back(static_cast<int8_t>(NextRandom(&seed) % 25) - 12);
  return dbwriter::ContainerBuilder("HTNOISE000").Int(64).Int(64).Int(0).ArrayS8(noise).Build();
}

// Four weight sets (sum 16) handed out by ink level, as a tuned table would.
std::vector<uint8_t> WeightTable() {
  const std::vector<uint8_t> sets = {7, 5, 3, 1, 8, 4, 2, 2, 6, 6, 2, 2, 9, 4, 2, 1};
  std::vector<uint8_t> map(256);
  for (int level = 0; level < 256; ++level)
    map[static_cast<size_t>(level)] = static_cast<uint8_t>(level / 64);
  return dbwriter::ContainerBuilder("HTEDCOF000")
      .Int(4)
      .Int(0)
      .ArrayS8({1, 0, 0, 1, -1, 1, -2, 1})
      .ArrayU8(sets)
      .ArrayU8(map)
      .Build();
}

std::vector<uint8_t> LevelThresholds() {
  std::vector<int8_t> offsets(256);
  for (int level = 0; level < 256; ++level) {
    offsets[static_cast<size_t>(level)] = static_cast<int8_t>((level < 32 || level > 224) ? 12 : 0);
  }
  return dbwriter::ContainerBuilder("HTTHRESHOLD001").Int(0).ArrayS8(offsets).Build();
}

int32_t LevelsOf(int32_t bits) { return bits == 1 ? 2 : (bits == 2 ? 4 : 16); }

// The per-level-weights method, started through its descriptor.
class LevelMethod {
 public:
  explicit LevelMethod(int32_t bits) {
    curves_ = dbwriter::ToneCurveSet({LinearCurve()});
    table_ = dbwriter::ContainerBuilder("HTEDCOFTBL000")
                 .Container(NoiseTable(7))
                 .Container(WeightTable())
                 .Container(LevelThresholds())
                 .Build();
    ok_ = dotrune::ValidateContainer(curves_.data(), curves_.size()) == common::kOk &&
          dotrune::ValidateContainer(table_.data(), table_.size()) == common::kOk;
    dotrune::MethodInitParams params{};
    params.methodIndex = 5;
    params.resolutionA = params.resolutionB = params.resolutionC = params.resolutionD = 360;
    params.outputBits = bits;
    params.levels = LevelsOf(bits);
    params.maxPixels = kWidth;
    params.halftoneTable = curves_.data();
    params.halftoneTableSize = static_cast<uint32_t>(curves_.size());
    params.componentTable = table_.data();
    params.componentTableSize = static_cast<uint32_t>(table_.size());
    ok_ = ok_ && dotrune::kLevelWeightsDiffusion.init(&params, &state_) == common::kOk;
  }
  ~LevelMethod() { (void)dotrune::kLevelWeightsDiffusion.release(&state_); }
  LevelMethod(const LevelMethod&) = delete;
  LevelMethod& operator=(const LevelMethod&) = delete;
  bool ok() const { return ok_; }
  dotrune::leveldiffusion::LevelDiffusionState* state() {
    return static_cast<dotrune::leveldiffusion::LevelDiffusionState*>(state_.data);
  }

 private:
  std::vector<uint8_t> curves_;
  std::vector<uint8_t> table_;
  common::MemBlock state_{};
  bool ok_ = false;
};

// "HTEDSEPTBL000" for members 0 and 1: b output levels, a 9 × 9 grid whose
// cells print the nearer level of each member, with fewer dots where the pair
// already carries much ink.
std::vector<uint8_t> PairTable(int32_t bits, uint32_t seed) {
  const int32_t codes = LevelsOf(bits);
  std::vector<int16_t> outputs = {-128};
  for (int32_t k = 0; k < codes; ++k) {
    outputs.push_back(static_cast<int16_t>(255 * k / (codes - 1)));
    outputs.push_back(
        static_cast<int16_t>(k + 1 < codes ? 255 * (2 * k + 1) / (2 * (codes - 1)) : 383));
  }
  std::vector<int16_t> points;
  for (int32_t axis = 0; axis < 2; ++axis) {
    for (int32_t i = 0; i < 9; ++i) points.push_back(static_cast<int16_t>(-64 + 48 * i));
  }
  std::vector<uint8_t> cells;
  for (int32_t i1 = 0; i1 < 9; ++i1) {
    for (int32_t i0 = 0; i0 < 9; ++i0) {
      const int32_t v[2] = {-64 + 48 * i0, -64 + 48 * i1};
      for (const int32_t value : v) {
        const int32_t k = std::max(0, std::min(codes - 1, (value * (codes - 1) + 127) / 255));
        cells.push_back(static_cast<uint8_t>(i0 + i1 > 14 && k > 0 ? k - 1 : k));
      }
    }
  }
  return dbwriter::ContainerBuilder("HTEDSEPTBL000")
      .ArrayU8({0, 1})
      .Container(NoiseTable(seed))
      .Container(WeightTable())
      .Container(LevelThresholds())
      .Container(
          dbwriter::ContainerBuilder("HTTHANDE0000").Int(codes).Int(0).ArrayS16(outputs).Build())
      .Container(dbwriter::ContainerBuilder("HTBINGRID000")
                     .Int(2)
                     .Int(0)
                     .ArrayU8({9, 9})
                     .ArrayS16(points)
                     .ArrayU8(cells)
                     .Build())
      .Build();
}

// The joint method for components 0 and 1, started through its descriptor.
class PairMethod {
 public:
  explicit PairMethod(int32_t bits) {
    curves_ = dbwriter::ToneCurveSet({LinearCurve(), LinearCurve()});
    ok_ = dotrune::ValidateContainer(curves_.data(), curves_.size()) == common::kOk;
    dotrune::CommonParams common{};
    common.componentCount = 2;
    common.resolutionA = common.resolutionB = common.resolutionC = common.resolutionD = 360;
    common.inputBits = 8;
    common.maxPixels = kWidth;
    common.pixelStep = -128;
    common.halftoneTableBlock.data = curves_.data();
    dotrune::ComponentParams components[8]{};
    for (int32_t j = 0; j < 2; ++j) {
      tables_[j] = PairTable(bits, 11u + static_cast<uint32_t>(j));
      ok_ = ok_ && dotrune::ValidateContainer(tables_[j].data(), tables_[j].size()) == common::kOk;
      components[j].outputBits = bits;
      components[j].levels = LevelsOf(bits);
      components[j].componentTableBlock.data = tables_[j].data();
    }
    for (int32_t c = 0; c < 2 && ok_; ++c) {
      ok_ = dotrune::kJointDiffusion.initGroup(c, &common, components, &states_[c]) == common::kOk;
    }
  }
  ~PairMethod() {
    for (common::MemBlock& state : states_) (void)dotrune::kJointDiffusion.release(&state);
  }
  PairMethod(const PairMethod&) = delete;
  PairMethod& operator=(const PairMethod&) = delete;
  bool ok() const { return ok_; }
  dotrune::pairdiffusion::PairDiffusionState* state() {
    return static_cast<dotrune::pairdiffusion::PairDiffusionState*>(states_[0].data);
  }

 private:
  std::vector<uint8_t> curves_;
  std::vector<uint8_t> tables_[2];
  common::MemBlock states_[2]{};
  bool ok_ = false;
};

void LevelKernel(benchmark::State& run, const Plane* plane, int32_t bits, bool leftToRight) {
  LevelMethod method(bits);
  if (!method.ok()) return run.SkipWithError("init failed");
  auto* state = method.state();
  const auto kernel = leftToRight ? state->kernelLeftToRight : state->kernelRightToLeft;
  std::vector<uint8_t> dst(static_cast<size_t>(kWidth * bits / 8));
  int32_t line = 0;
  for (auto _ : run) {
    kernel(plane->Row(0, line), dst.data(), kWidth, 0, line, 1, state);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    ++line;
  }
  run.SetItemsProcessed(run.iterations() * kWidth);
}

void PairKernel(benchmark::State& run, const Plane* plane, int32_t bits, bool leftToRight) {
  PairMethod method(bits);
  if (!method.ok()) return run.SkipWithError("init failed");
  auto* state = method.state();
  const auto kernel = leftToRight ? state->kernelLeftToRight : state->kernelRightToLeft;
  std::vector<uint8_t> dst[2] = {std::vector<uint8_t>(static_cast<size_t>(kWidth * bits / 8)),
                                 std::vector<uint8_t>(static_cast<size_t>(kWidth * bits / 8))};
  int32_t line = 0;
  for (auto _ : run) {
    const dotrune::pairdiffusion::PairLines lines{
        {plane->Row(0, line), plane->Row(1, line)}, {1, 1}, {dst[0].data(), dst[1].data()}};
    benchmark::DoNotOptimize(kernel(lines, kWidth, 0, line, state));
    benchmark::DoNotOptimize(dst[0].data());
    benchmark::DoNotOptimize(dst[1].data());
    benchmark::ClobberMemory();
    ++line;
  }
  // Items are pixel pairs: one pixel of each member.
  run.SetItemsProcessed(run.iterations() * kWidth);
}

// The CUPS driver path: error diffusion into one byte per pixel through a
// two-entry lookup table (off, full dot), then packing to 1-bit dots;
// `passes` planes per item (2 for the pair comparison).
void CupsDither(benchmark::State& run, const Plane* plane, int32_t passes) {
  const float values[2] = {0.0f, 1.0f};
  cups_lut_t* lut = cupsLutNew(2, values);
  cups_dither_t* dither[2] = {cupsDitherNew(kWidth), cupsDitherNew(kWidth)};
  if (lut == nullptr || dither[0] == nullptr || dither[1] == nullptr) {
    return run.SkipWithError("CUPS set-up failed");
  }
  std::vector<uint8_t> pixels(kWidth);
  std::vector<uint8_t> dst(kWidth / 8);
  int32_t line = 0;
  for (auto _ : run) {
    for (int32_t j = 0; j < passes; ++j) {
      cupsDitherLine(dither[j], lut, plane->LevelRow(j, line), 1, pixels.data());
      cupsPackHorizontal(pixels.data(), dst.data(), kWidth, 0, 1);
      benchmark::DoNotOptimize(dst.data());
    }
    benchmark::ClobberMemory();
    ++line;
  }
  run.SetItemsProcessed(run.iterations() * kWidth);
  cupsDitherDelete(dither[0]);
  cupsDitherDelete(dither[1]);
  cupsLutDelete(lut);
}

// A whole job through the exports: components 0 and 1 of a CMYK pixel line
// diffused jointly (code 306), 2 and 3 each with per-level weights (code 7),
// one HT2BinaryComponent call per line. Items are pixels of all four inks.
void ExportedJob(benchmark::State& run, const Plane* plane) {
  char directory[] = "/tmp/joint_bench.XXXXXX";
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
  for (uint32_t c = 0; c < 4; ++c) {
    record.components[c] = {0, 2, 1, 2 + c, c < 2 ? 306u : 7u, 0};
  }
  const std::vector<uint8_t> levelTable = dbwriter::ContainerBuilder("HTEDCOFTBL000")
                                              .Container(NoiseTable(7))
                                              .Container(WeightTable())
                                              .Container(LevelThresholds())
                                              .Build();
  dbwriter::DatabaseWriter db;
  db.Add(dbwriter::kKeyParamSet, 7 + 1000, dbwriter::BuildParamSetTable(1, {record}));
  db.Add(dbwriter::kKeyHalftone, 1, dbwriter::ToneCurveSet({4, LinearCurve()}));
  db.Add(dbwriter::kKeyHalftone, 2, PairTable(1, 11));
  db.Add(dbwriter::kKeyHalftone, 3, PairTable(1, 12));
  db.Add(dbwriter::kKeyHalftone, 4, levelTable);
  db.Add(dbwriter::kKeyHalftone, 5, levelTable);
  db.WriteFile(file);

  HalftoneHandle* handle = nullptr;
  if (HT2Open(&handle) != 0 || HT2InitComponent(&settings, handle) <= 0) {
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
               static_cast<size_t>(c)] = plane->Row(c & 1, line + 16 * c)[(x + 997 * c) % kWidth];
      }
    }
  }
  std::vector<uint8_t> dst[4];
  for (auto& d : dst) d.resize(kWidth / 8);
  int32_t line = 0;
  for (auto _ : run) {
    const uint8_t* row = pixels.data() + static_cast<size_t>(line % kRows) * kWidth * 4;
    const uint8_t* srcs[8] = {row, row, row, row};
    uint8_t* dsts[8] = {dst[0].data(), dst[1].data(), dst[2].data(), dst[3].data()};
    int32_t starts[8] = {};
    int32_t ends[8] = {kWidth, kWidth, kWidth, kWidth};
    benchmark::DoNotOptimize(
        HT2BinaryComponent(srcs, dsts, kLayoutCmyk32, ends, starts, line, handle));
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
    std::string prefix;
    const char* against;  // CUPS benchmark prefix
    double needed;
  };
  std::vector<Target> targets;
  for (const char* bits : {"1bit", "2bit", "4bit"}) {
    for (const char* direction : {"ltr", "rtl"}) {
      char name[48];
      std::snprintf(name, sizeof name, "level/%s/%s/", bits, direction);
      targets.push_back({name, "cups/1plane/", 3.0});
      std::snprintf(name, sizeof name, "pair/%s/%s/", bits, direction);
      targets.push_back({name, "cups/2planes/", 2.0});
    }
  }
  std::printf(
      "\nRates against cupsDitherLine + cupsPackHorizontal (single thread; pair rates\n"
      "in pixel pairs per second against two CUPS passes per pixel pair)\n");
  std::printf("%-8s %-20s %12s %12s %8s %7s\n", "plane", "kernel", "Mitem/s", "CUPS Mit/s", "ratio",
              "target");
  for (const Plane& plane : planes) {
    for (const Target& target : targets) {
      const auto cups = rates.find(std::string(target.against).append(plane.name));
      const auto it = rates.find(std::string(target.prefix).append(plane.name));
      if (cups == rates.end() || cups->second <= 0 || it == rates.end()) continue;
      const double ratio = it->second / cups->second;
      std::printf("%-8s %-20s %12.1f %12.1f %7.1fx %5.0fx %s\n", plane.name.c_str(),
                  target.prefix.c_str(), it->second / 1e6, cups->second / 1e6, ratio, target.needed,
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
  if (photo.ink[0].empty()) {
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
    std::snprintf(name, sizeof name, "cups/1plane/%s", tag);
    benchmark::RegisterBenchmark(name, CupsDither, p, 1);
    std::snprintf(name, sizeof name, "cups/2planes/%s", tag);
    benchmark::RegisterBenchmark(name, CupsDither, p, 2);
    for (const int32_t bits : {1, 2, 4}) {
      for (const bool ltr : {true, false}) {
        const char* direction = ltr ? "ltr" : "rtl";
        std::snprintf(name, sizeof name, "level/%dbit/%s/%s", bits, direction, tag);
        benchmark::RegisterBenchmark(name, LevelKernel, p, bits, ltr);
        std::snprintf(name, sizeof name, "pair/%dbit/%s/%s", bits, direction, tag);
        benchmark::RegisterBenchmark(name, PairKernel, p, bits, ltr);
      }
    }
  }
  if (!planes.empty()) {
    std::snprintf(name, sizeof name, "exports/cmyk-job/%s", planes.front().name.c_str());
    benchmark::RegisterBenchmark(name, ExportedJob, &planes.front());
  }
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter.rates, planes);
  benchmark::Shutdown();
  return 0;
}
