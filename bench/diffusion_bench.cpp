// Pixel rates of the error-diffusion kernels, per bit depth and scan
// direction, on an ink plane made from a photograph and on flat tints, beside
// the CUPS driver dither (cupsDitherLine, then cupsPackHorizontal to 1-bit
// dots) and the ordered dither on the same planes; the ratios close the run.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "dotrune.h"
#include "halftone/methods/historydiffusion.h"
#include "halftone/methods/ordereddither.h"
#include "halftone/methods/tablediffusion.h"
#include "halftone/registry.h"
#include "halftonebenchsupport.h"
#include "halftonetables.h"

namespace {

using halftonebench::kRows;
using halftonebench::kWidth;
using halftonebench::Method;
using halftonebench::Params;
using halftonebench::Plane;

// Black ink for the photograph's luminance, the rows stretched to the print
// width by linear interpolation; no inks when the file cannot be read.
Plane PhotoPlane() {
  const halftonebench::Photo photo =
      halftonebench::ReadPhoto("DIFFUSION_BENCH_PHOTO", PNG_FORMAT_GRAY);
  if (photo.empty()) return {"photo", {}, {}};
  const int32_t width = photo.width;
  std::vector<uint8_t> ink(static_cast<size_t>(kRows) * kWidth);
  for (int32_t row = 0; row < kRows; ++row) {
    const uint8_t* source = photo.SourceRow(row);
    for (int32_t x = 0; x < kWidth; ++x) {
      const int64_t pos = static_cast<int64_t>(x) * (width - 1) * 256 / (kWidth - 1);
      const int32_t left = static_cast<int32_t>(pos >> 8);
      const int32_t frac = static_cast<int32_t>(pos & 255);
      const int32_t right = left + 1 < width ? left + 1 : left;
      const int32_t luma = (source[left] * (256 - frac) + source[right] * frac) >> 8;
      ink[static_cast<size_t>(row) * kWidth + static_cast<size_t>(x)] =
          static_cast<uint8_t>(255 - luma);
    }
  }
  return halftonebench::MakePlane("photo", {std::move(ink)});
}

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
  Method method(dotrune::kTableDiffusion, Params(2, bits, halftonebench::LevelsOf(bits)), {});
  if (!method.ok()) return run.SkipWithError("init failed");
  auto* state = method.As<dotrune::TableDiffusionState>();
  const auto kernel = leftToRight ? state->kernelLeftToRight : state->kernelRightToLeft;
  std::vector<uint8_t> dst(static_cast<size_t>(kWidth * bits / 8));
  halftonebench::TimeLines(run, [&](int32_t line) {
    kernel(plane->Row(0, line), dst.data(), kWidth, 0, line, 1, state);
    benchmark::DoNotOptimize(dst.data());
  });
}

void HistoryKernel(benchmark::State& run, const Plane* plane, int32_t bits, bool leftToRight) {
  Method method(dotrune::kHistoryDiffusion, Params(4, bits, halftonebench::LevelsOf(bits)),
                HistoryTables());
  if (!method.ok()) return run.SkipWithError("init failed");
  auto* state = method.As<dotrune::HistoryDiffusionState>();
  const auto kernel = leftToRight ? state->kernelLeftToRight : state->kernelRightToLeft;
  std::vector<uint8_t> dst(static_cast<size_t>(kWidth * bits / 8));
  halftonebench::TimeLines(run, [&](int32_t line) {
    kernel(plane->Row(0, line), dst.data(), kWidth, 0, line, 1, state);
    benchmark::DoNotOptimize(dst.data());
  });
}

// `flags` 0: one dot per pixel; else two dots per pixel at twice the
// resolution, from the split matrix (selector 1) or the left dot only (bit 0).
void OrderedDither(benchmark::State& run, const Plane* plane, uint32_t flags) {
  const int32_t bits = flags == 0 ? 1 : 2;
  dotrune::MethodInitParams params = Params(0, bits, 2);
  params.flags = flags;
  if (flags != 0) params.resolutionC = 2 * params.resolutionA;
  Method method(dotrune::kOrderedDither, params, DitherMatrix());
  if (!method.ok()) return run.SkipWithError("init failed");
  std::vector<uint8_t> dst(static_cast<size_t>(kWidth * bits / 8));
  halftonebench::TimeLines(run, [&](int32_t line) {
    (void)dotrune::kOrderedDither.binarizeLine(plane->Row(0, line), dst.data(), kWidth, 0, line, 1,
                                               method.state());
    benchmark::DoNotOptimize(dst.data());
  });
}

// A whole job through the exports: four inks of a CMYK pixel line (ink
// planes from `plane`, shifted against each other) halftoned by the codes 1,
// 3, 5 and 302, one HT2Binary call per ink and line.
void ExportedJob(benchmark::State& run, const Plane* plane) {
  halftonebench::ExportJob job("diffusion_bench");
  if (!job.haveDirectory()) return run.SkipWithError("no temporary directory");
  dbwriter::ParamSetRecord record = job.Record();
  const uint32_t codes[4] = {1, 3, 5, 302};
  for (size_t c = 0; c < 4; ++c) {
    record.components[c] = {0, 2, 1, codes[c] == 5 ? 2u : 0u, codes[c], 0};
  }
  if (!job.Start(record, {HistoryTables()}, HT2Init)) return run.SkipWithError("job set-up failed");
  const std::vector<uint8_t> pixels = halftonebench::CmykLines(*plane);
  std::vector<uint8_t> dst[4];
  for (auto& d : dst) d.resize(kWidth / 8);
  halftonebench::TimeLines(
      run,
      [&](int32_t line) {
        const uint8_t* row = pixels.data() + static_cast<size_t>(line % kRows) * kWidth * 4;
        for (int32_t c = 0; c < 4; ++c) {
          (void)HT2Binary(row, dst[c].data(), halftonebench::kLayoutCmyk32, c, kWidth, 0, 0, 0, 0,
                          0, static_cast<uint32_t>(line), job.handle());
        }
      },
      int64_t{kWidth} * 4);
}

// Four 1-bit inks of a CMYK pixel line (`planar`: four planes of one byte
// per pixel instead) halftoned by one method (`code`: 1 table, 5 dot
// history) in one HT2BinaryComponent call per line, so that the library may
// diffuse several inks in one pass. `apart`: ink c starts at pixel c, so
// that no two runs share a pass (the same work, one ink after the other).
// Items are pixels of every ink, against CUPS passes of one ink each.
void CmykComponentsJob(benchmark::State& run, const Plane* plane, uint32_t code, bool planar,
                       bool apart) {
  halftonebench::ExportJob job("diffusion_bench");
  if (!job.haveDirectory()) return run.SkipWithError("no temporary directory");
  dbwriter::ParamSetRecord record = job.Record();
  for (size_t c = 0; c < 4; ++c) record.components[c] = {0, 2, 1, code == 5 ? 2u : 0u, code, 0};
  if (!job.Start(record, {HistoryTables()}, HT2InitComponent)) {
    return run.SkipWithError("job set-up failed");
  }
  const std::vector<uint8_t> pixels = halftonebench::CmykLines(*plane);
  // The planar form: plane c holds byte c of every CMYK pixel.
  std::vector<uint8_t> planes[4];
  for (size_t c = 0; c < 4; ++c) {
    planes[c].resize(pixels.size() / 4);
    for (size_t i = 0; i < planes[c].size(); ++i) planes[c][i] = pixels[4 * i + c];
  }
  constexpr int32_t kLayoutPlanar = 128;
  std::vector<uint8_t> dst[4];
  for (auto& d : dst) d.resize(kWidth / 8);
  halftonebench::TimeLines(
      run,
      [&](int32_t line) {
        const size_t at = static_cast<size_t>(line % kRows) * kWidth;
        const uint8_t* row = pixels.data() + at * 4;
        const uint8_t* srcs[8] = {row, row, row, row};
        if (planar) {
          for (size_t c = 0; c < 4; ++c) srcs[c] = planes[c].data() + at;
        }
        uint8_t* dsts[8] = {dst[0].data(), dst[1].data(), dst[2].data(), dst[3].data()};
        int32_t starts[8] = {};
        if (apart) {
          for (int32_t c = 0; c < 4; ++c) starts[c] = c;
        }
        int32_t ends[8] = {kWidth, kWidth, kWidth, kWidth};
        benchmark::DoNotOptimize(
            HT2BinaryComponent(srcs, dsts, planar ? kLayoutPlanar : halftonebench::kLayoutCmyk32,
                               ends, starts, line, job.handle()));
      },
      int64_t{kWidth} * 4);
}

void PrintRatios(const std::map<std::string, double>& rates, const std::vector<Plane>& planes) {
  const halftonebench::RatioTable table = {
      "Pixel rates against cupsDitherLine + cupsPackHorizontal (single thread)", 40, "Mpixel/s",
      "CUPS Mpx/s"};
  // The 2- and 4-bit kernels are held to the 1-bit rate.
  const std::vector<halftonebench::RatioTarget> targets = {
      {"table diffusion 1-bit, left to right", "table/1bit/ltr/", "cups/1bit/", 12.0},
      {"table diffusion 1-bit, right to left", "table/1bit/rtl/", "cups/1bit/", 12.0},
      {"table diffusion 2-bit, left to right", "table/2bit/ltr/", "cups/1bit/", 12.0},
      {"table diffusion 2-bit, right to left", "table/2bit/rtl/", "cups/1bit/", 12.0},
      {"table diffusion 4-bit, left to right", "table/4bit/ltr/", "cups/1bit/", 12.0},
      {"table diffusion 4-bit, right to left", "table/4bit/rtl/", "cups/1bit/", 12.0},
      {"history diffusion 1-bit, left to right", "history/1bit/ltr/", "cups/1bit/", 6.0},
      {"history diffusion 1-bit, right to left", "history/1bit/rtl/", "cups/1bit/", 6.0},
      {"history diffusion 2-bit, left to right", "history/2bit/ltr/", "cups/1bit/", 6.0},
      {"history diffusion 2-bit, right to left", "history/2bit/rtl/", "cups/1bit/", 6.0},
      {"history diffusion 4-bit, left to right", "history/4bit/ltr/", "cups/1bit/", 6.0},
      {"history diffusion 4-bit, right to left", "history/4bit/rtl/", "cups/1bit/", 6.0},
      {"table diffusion, CMYK 1-bit, one call", "cmyk/table/1bit/", "cups/cmyk-1bit/", 12.0},
      {"history diffusion, CMYK 1-bit, one call", "cmyk/history/1bit/", "cups/cmyk-1bit/", 6.0},
      {"table diffusion, 4 planes 1-bit, one call", "planar/table/1bit/", "cups/cmyk-1bit/", 12.0},
      {"history diffusion, 4 planes 1-bit, one call", "planar/history/1bit/", "cups/cmyk-1bit/",
       6.0},
      // The same calls with runs that cannot share a pass.
      {"table diffusion, CMYK 1-bit, inks apart", "cmyk-apart/table/1bit/", "cups/cmyk-1bit/",
       12.0},
      {"history diffusion, CMYK 1-bit, inks apart", "cmyk-apart/history/1bit/", "cups/cmyk-1bit/",
       6.0},
      {"table diffusion, 4 planes, inks apart", "planar-apart/table/1bit/", "cups/cmyk-1bit/",
       12.0},
      {"history diffusion, 4 planes, inks apart", "planar-apart/history/1bit/", "cups/cmyk-1bit/",
       6.0},
      {"ordered dither 1-bit", "ordered/1bit/", "cups/1bit/", 120.0},
      {"ordered dither, dot pairs", "ordered/pair/", "cups/1bit/", 120.0},
      {"ordered dither, left dots", "ordered/left/", "cups/1bit/", 120.0}};
  halftonebench::PrintRatios(table, targets, rates, planes);
}

// Names are "method/depth[/direction]/plane".
void Register(const std::vector<Plane>& planes) {
  using halftonebench::KernelName;
  using halftonebench::Name;
  for (const Plane& plane : planes) {
    const Plane* p = &plane;
    benchmark::RegisterBenchmark(Name("cups/1bit", plane).c_str(), halftonebench::CupsDither, p, 1);
    benchmark::RegisterBenchmark(Name("ordered/1bit", plane).c_str(), OrderedDither, p, 0u);
    benchmark::RegisterBenchmark(Name("ordered/pair", plane).c_str(), OrderedDither, p, 1u << 16);
    benchmark::RegisterBenchmark(Name("ordered/left", plane).c_str(), OrderedDither, p, 1u);
    benchmark::RegisterBenchmark(Name("export/cmyk-1bit", plane).c_str(), ExportedJob, p);
    benchmark::RegisterBenchmark(Name("cups/cmyk-1bit", plane).c_str(),
                                 halftonebench::CupsDitherPasses, p, 4);
    for (const bool planar : {false, true}) {
      for (const bool apart : {false, true}) {
        const std::string form = std::string(planar ? "planar" : "cmyk") + (apart ? "-apart" : "");
        benchmark::RegisterBenchmark(Name((form + "/table/1bit").c_str(), plane).c_str(),
                                     CmykComponentsJob, p, 1u, planar, apart);
        benchmark::RegisterBenchmark(Name((form + "/history/1bit").c_str(), plane).c_str(),
                                     CmykComponentsJob, p, 5u, planar, apart);
      }
    }
    for (const int32_t bits : {1, 2, 4}) {
      for (const bool ltr : {true, false}) {
        benchmark::RegisterBenchmark(KernelName("table", bits, ltr, plane).c_str(), TableKernel, p,
                                     bits, ltr);
        benchmark::RegisterBenchmark(KernelName("history", bits, ltr, plane).c_str(), HistoryKernel,
                                     p, bits, ltr);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  return halftonebench::RunBenchmarks(argc, argv, PhotoPlane, 1, Register, PrintRatios);
}
