/*
 * Carries a halftone benchmark program from its test images to its closing table. RunBenchmarks
 * builds the planes, lets the caller register benchmarks on them, runs these under a RateReporter
 * and passes the collected rates to the caller's print function. Benchmarks can start a kernel
 * through Method, time the CUPS reference, or run a whole job on ExportJob's temporary database.
 * The planes live until printing is done, so benchmarks may keep pointers to them. Rates and table
 * rows meet only by name, so a registered name must equal a target's prefix or against string
 * followed by the plane name.
 */
#include "halftonebenchsupport.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "databasewriter.h"
#include "halftone/tablecontainer.h"
#include "halftonetables.h"

// The CUPS driver header defines min and max as macros; it comes last.
#include <cupsfilters/driver.h>
#undef min
#undef max

namespace halftonebench {

Plane MakePlane(std::string name, std::vector<std::vector<uint8_t>> ink) {
  Plane plane{std::move(name), std::move(ink), {}};
  for (const std::vector<uint8_t>& member : plane.ink) {
    std::vector<int16_t>& levels = plane.levels.emplace_back(member.size());
    for (size_t i = 0; i < member.size(); ++i) {
      // Multiplies before dividing to keep precision: 255 becomes 4095, and 128 becomes 524160 /
      // 255 = 2055, rounded down.
      levels[i] = static_cast<int16_t>(member[i] * 4095 / 255);
    }
  }
  return plane;
}

const uint8_t* Photo::SourceRow(int32_t row) const {
  // For a picture 512 rows high, plane rows 0, 1 and 63 take picture rows 0, 8 and 504. The row
  // must be below kRows to stay inside the picture.
  return pixels.data() + static_cast<size_t>(row * height / kRows) * width * channels;
}

// Any failure returns an empty Photo with zero dimensions, which the caller tells by empty().
Photo ReadPhoto(const char* pathVariable, uint32_t format) {
  Photo photo;
  const char* path = std::getenv(pathVariable);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path != nullptr ? path : kPhotoPath) == 0) {
    return photo;
  }
  // The first call has read only the header. The format must be set before the buffer is sized and
  // the pixels are read, because both follow it.
  image.format = format;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return photo;
  // Filled only after a complete read, so a partly decoded picture is never returned.
  photo.pixels = std::move(pixels);
  photo.width = static_cast<int32_t>(image.width);
  photo.height = static_cast<int32_t>(image.height);
  photo.channels = static_cast<int32_t>(PNG_IMAGE_PIXEL_CHANNELS(format));
  return photo;
}

std::vector<Plane> BenchPlanes(Plane photo, int32_t inks) {
  std::vector<Plane> planes;
  if (photo.ink.empty()) {
    std::fprintf(stderr, "photograph %s not readable (package python3-skimage); flat tints only\n",
                 kPhotoPath);
  } else {
    planes.push_back(std::move(photo));
  }
  for (const uint8_t tint : {uint8_t{32}, uint8_t{128}, uint8_t{224}}) {
    char name[16];
    // Gives flat32, flat128 and flat224, the names under which the rates are later looked up.
    std::snprintf(name, sizeof name, "flat%d", tint);
    planes.push_back(MakePlane(
        name, std::vector<std::vector<uint8_t>>(static_cast<size_t>(inks),
                                                std::vector<uint8_t>(kRows * kWidth, tint))));
  }
  return planes;
}

std::vector<uint16_t> LinearCurve() {
  std::vector<uint16_t> curve(256);
  // Runs from 0 to 4080 in steps of 16.
  for (int i = 0; i < 256; ++i) curve[static_cast<size_t>(i)] = static_cast<uint16_t>(16 * i);
  return curve;
}

int32_t LevelsOf(int32_t bits) { return bits == 1 ? 2 : (bits == 2 ? 4 : 16); }

dotrune::MethodInitParams Params(int32_t methodIndex, int32_t bits, int32_t levels) {
  dotrune::MethodInitParams params{};
  params.methodIndex = methodIndex;
  params.resolutionA = params.resolutionB = params.resolutionC = params.resolutionD = 360;
  params.outputBits = bits;
  params.levels = levels;
  params.maxPixels = kWidth;
  return params;
}

// status_ starts as an error, so every early return leaves ok() false. The parameters point into
// curves_ and componentTable_, which is why both are members and must not change once init has
// run.
Method::Method(const dotrune::MethodDescriptor& method, dotrune::MethodInitParams params,
               std::vector<uint8_t> componentTable)
    : method_(method), params_(params), componentTable_(std::move(componentTable)) {
  curves_ = dbwriter::ToneCurveSet({LinearCurve()});
  if (dotrune::ValidateContainer(curves_.data(), curves_.size()) != common::kOk) return;
  params_.halftoneTable = curves_.data();
  params_.halftoneTableSize = static_cast<uint32_t>(curves_.size());
  // An empty table means the method needs none, and the component fields stay as the caller passed
  // them.
  if (!componentTable_.empty()) {
    if (dotrune::ValidateContainer(componentTable_.data(), componentTable_.size()) != common::kOk) {
      return;
    }
    params_.componentTable = componentTable_.data();
    params_.componentTableSize = static_cast<uint32_t>(componentTable_.size());
  }
  status_ = method_.init(&params_, &state_);
}

namespace {

void DitherWithCups(benchmark::State& run, const Plane* plane, int32_t passes, bool perPass) {
  const float values[2] = {0.0f, 1.0f};
  cups_lut_t* lut = cupsLutNew(2, values);
  // Starts all null, so the clean-up loop can skip the passes that were not used.
  cups_dither_t* dither[kMaxCupsPasses] = {};
  bool ready = lut != nullptr && passes >= 1 && passes <= kMaxCupsPasses;
  for (int32_t j = 0; ready && j < passes; ++j) {
    dither[j] = cupsDitherNew(kWidth);
    ready = dither[j] != nullptr;
  }
  if (!ready) return run.SkipWithError("CUPS set-up failed");
  std::vector<uint8_t> pixels(kWidth);
  std::vector<uint8_t> dst(kWidth / 8);
  TimeLines(
      run,
      [&](int32_t line) {
        for (int32_t j = 0; j < passes; ++j) {
          // Each pass has its own dither object, because error diffusion carries error from one
          // line to the next and inks must not mix. A plane with fewer inks than passes has them
          // reused in turn.
          cupsDitherLine(dither[j], lut, plane->LevelRow(j % plane->Inks(), line), 1,
                         pixels.data());
          cupsPackHorizontal(pixels.data(), dst.data(), kWidth, 0, 1);
          benchmark::DoNotOptimize(dst.data());
        }
      },
      perPass ? int64_t{kWidth} * passes : int64_t{kWidth});
  for (cups_dither_t* d : dither) {
    if (d != nullptr) cupsDitherDelete(d);
  }
  cupsLutDelete(lut);
}

}  // namespace

void CupsDither(benchmark::State& run, const Plane* plane, int32_t passes) {
  DitherWithCups(run, plane, passes, false);
}

void CupsDitherPasses(benchmark::State& run, const Plane* plane, int32_t passes) {
  DitherWithCups(run, plane, passes, true);
}

ExportJob::ExportJob(const char* prefix) {
  std::snprintf(directory_, sizeof directory_, "/tmp/%s.XXXXXX", prefix);
  // mkdtemp replaces the XXXXXX in directory_ itself, so the file path can only be built
  // afterwards.
  haveDirectory_ = mkdtemp(directory_) != nullptr;
  file_ = std::string(directory_).append("/bench.db");
  settings_.modelId = 7;
  std::snprintf(settings_.databaseName, sizeof settings_.databaseName, "bench.db");
  settings_.databaseDir = directory_;
  settings_.selectorE = 127;
  settings_.resolutionA = settings_.resolutionB = settings_.resolutionC = settings_.resolutionD =
      360;
  settings_.maxLinePixels = kWidth;
}

ExportJob::~ExportJob() {
  // The handle is closed before its database is deleted, and the file goes before the directory,
  // since rmdir removes only an empty one.
  if (handle_ != nullptr) HT2Close(handle_);
  if (haveDirectory_) {
    std::remove(file_.c_str());
    rmdir(directory_);
  }
}

dbwriter::ParamSetRecord ExportJob::Record() const {
  dbwriter::ParamSetRecord record;
  record.identifier = dbwriter::IdentifierForKind(1, settings_);
  // Must match the number under which WriteDatabase stores the tone curves.
  record.halftoneTableId = 1;
  return record;
}

void ExportJob::WriteDatabase(const dbwriter::ParamSetRecord& record,
                              const std::vector<std::vector<uint8_t>>& tables) {
  dbwriter::DatabaseWriter db;
  // The 7 is the modelId set in the constructor; the two have to change together.
  db.Add(dbwriter::kKeyParamSet, 7 + 1000, dbwriter::BuildParamSetTable(1, {record}));
  db.Add(dbwriter::kKeyHalftone, 1, dbwriter::ToneCurveSet({4, LinearCurve()}));
  for (size_t i = 0; i < tables.size(); ++i) {
    // Number 1 is taken by the tone curves, so tables[0] becomes 2, tables[1] becomes 3 and so on.
    db.Add(dbwriter::kKeyHalftone, static_cast<uint32_t>(2 + i), tables[i]);
  }
  db.WriteFile(file_);
}

std::vector<uint8_t> CmykLines(const Plane& plane) {
  std::vector<uint8_t> pixels(static_cast<size_t>(kRows) * kWidth * 4);
  for (int32_t line = 0; line < kRows; ++line) {
    for (int32_t x = 0; x < kWidth; ++x) {
      for (int32_t c = 0; c < 4; ++c) {
        pixels[(static_cast<size_t>(line) * kWidth + static_cast<size_t>(x)) * 4 +
               static_cast<size_t>(c)] =
            plane.Row(c % plane.Inks(), line + 16 * c)[(x + 997 * c) % kWidth];
      }
    }
  }
  return pixels;
}

// Colours only on a terminal, so that saved output stays plain text.
RateReporter::RateReporter()
    : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}

// Only runs that set an item count have this rate; others are printed but not kept. With
// repetitions the single runs are passed over, and the median is stored under the same name a lone
// run would have.
void RateReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    const auto it = run.counters.find("items_per_second");
    if (it == run.counters.end()) continue;
    // With --benchmark_repetitions the median stands for the benchmark.
    if (run.run_type == Run::RT_Iteration && run.repetitions <= 1) {
      rates[run.run_name.str()] = it->second.value;
    } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
      rates[run.run_name.str()] = it->second.value;
    }
  }
  ConsoleReporter::ReportRuns(runs);
}

// snprintf sidesteps a false -Wrestrict of GCC 12 on chained string additions.
std::string Name(const char* prefix, const Plane& plane) {
  char name[96];
  std::snprintf(name, sizeof name, "%s/%s", prefix, plane.name.c_str());
  return name;
}

// Two bits, right to left, on flat32 gives "method/2bit/rtl/flat32". Names over 95 characters are
// cut off and would no longer match in PrintRatios.
std::string KernelName(const char* method, int32_t bits, bool leftToRight, const Plane& plane) {
  char name[96];
  std::snprintf(name, sizeof name, "%s/%dbit/%s/%s", method, bits, leftToRight ? "ltr" : "rtl",
                plane.name.c_str());
  return name;
}

void PrintRatios(const RatioTable& table, const std::vector<RatioTarget>& targets,
                 const std::map<std::string, double>& rates, const std::vector<Plane>& planes) {
  std::printf("\n%s\n", table.title);
  std::printf("%-8s %-*s %12s %12s %8s %7s\n", "plane", table.labelWidth, "kernel",
              table.rateHeading, table.cupsHeading, "ratio", "target");
  for (const Plane& plane : planes) {
    for (const RatioTarget& target : targets) {
      // The plane name is appended directly, so both strings in a target must already end in their
      // slash.
      const auto cups = rates.find(std::string(target.against).append(plane.name));
      const auto it = rates.find(std::string(target.prefix).append(plane.name));
      // A benchmark that was filtered out or failed has no rate, and its row is left out. A zero
      // CUPS rate would make the division meaningless.
      if (cups == rates.end() || cups->second <= 0 || it == rates.end()) continue;
      const double ratio = it->second / cups->second;
      // Rates are shown in millions per second. The verdict uses the unrounded ratio, so 9.96
      // against a target of 10 prints as 10.0x and still reads MISSED.
      std::printf("%-8s %-*s %12.1f %12.1f %7.1fx %5.0fx %s\n", plane.name.c_str(),
                  table.labelWidth, target.label.c_str(), it->second / 1e6, cups->second / 1e6,
                  ratio, target.needed, ratio >= target.needed ? "met" : "MISSED");
    }
  }
}

int RunBenchmarks(int argc, char** argv, Plane (*photo)(), int32_t inks,
                  void (*add)(const std::vector<Plane>& planes),
                  void (*print)(const std::map<std::string, double>& rates,
                                const std::vector<Plane>& planes)) {
  benchmark::Initialize(&argc, argv);
  // An unknown flag ends the program before any picture is read.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::vector<Plane> planes = BenchPlanes(photo(), inks);
  add(planes);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print(reporter.rates, planes);
  benchmark::Shutdown();
  return 0;
}

}  // namespace halftonebench
