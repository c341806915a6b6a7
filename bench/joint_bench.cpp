// Pixel rates of the per-level-weights diffusion and of the joint
// two-component diffusion, per bit depth and scan direction, on ink planes
// made from a photograph and on flat tints, beside the CUPS driver dither
// (cupsDitherLine, then cupsPackHorizontal to 1-bit dots); the ratios close
// the run. The joint method counts pixel pairs, against two CUPS passes.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/memblock.h"
#include "dotrune.h"
#include "halftone/methodparams.h"
#include "halftone/methods/leveldiffusion.h"
#include "halftone/methods/pairdiffusion.h"
#include "halftone/registry.h"
#include "halftone/tablecontainer.h"
#include "halftonebenchsupport.h"
#include "halftonetables.h"

namespace {

using halftonebench::kRows;
using halftonebench::kWidth;
using halftonebench::LevelsOf;
using halftonebench::LinearCurve;
using halftonebench::Plane;

// Two inks from the photograph: the red and the blue channel's complement,
// rows stretched to the print width; no inks when the file cannot be read.
Plane PhotoPlane() {
  const halftonebench::Photo photo = halftonebench::ReadPhoto("JOINT_BENCH_PHOTO", PNG_FORMAT_RGB);
  if (photo.empty()) return {"photo", {}, {}};
  std::vector<std::vector<uint8_t>> ink(2);
  for (int32_t j = 0; j < 2; ++j) {
    const int32_t channel = j == 0 ? 0 : 2;
    ink[j].resize(static_cast<size_t>(kRows) * kWidth);
    for (int32_t row = 0; row < kRows; ++row) {
      const uint8_t* source = photo.SourceRow(row);
      for (int32_t x = 0; x < kWidth; ++x) {
        // The first and last print columns map to the first and last photo columns, so sx stays
        // inside the row; columns between round down to a source pixel. The product is formed in
        // 64 bits before the division.
        const int32_t sx =
            static_cast<int32_t>(static_cast<int64_t>(x) * (photo.width - 1) / (kWidth - 1));
        ink[j][static_cast<size_t>(row) * kWidth + static_cast<size_t>(x)] =
            static_cast<uint8_t>(255 - source[3 * sx + channel]);
      }
    }
  }
  return halftonebench::MakePlane("photo", std::move(ink));
}

// Linear congruential generator whose state wraps modulo 2^32. It returns the upper half, 0 to
// 65535, because the low bits of such a generator repeat after short cycles. The caller's seed
// advances with each call.
uint32_t NextRandom(uint32_t* seed) {
  *seed = *seed * 1103515245u + 12345u;
  return *seed >> 16;
}

// Fills 64 × 64 signed values from -12 to 12, a remainder of 0 to 24 less 12. The seed is a copy,
// so equal arguments give equal tables in every run.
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
  // Level 130, for example, gives 130 / 64 = 2, the third set: 6, 6, 2, 2.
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

// The offset is 12 at both ends of the range, levels 0 to 31 and 225 to 255, and 0 between; 32 and
// 224 themselves get 0.
std::vector<uint8_t> LevelThresholds() {
  std::vector<int8_t> offsets(256);
  for (int level = 0; level < 256; ++level) {
    offsets[static_cast<size_t>(level)] = static_cast<int8_t>((level < 32 || level > 224) ? 12 : 0);
  }
  return dbwriter::ContainerBuilder("HTTHRESHOLD001").Int(0).ArrayS8(offsets).Build();
}

// "HTEDCOFTBL000": the per-level-weights method's component table.
std::vector<uint8_t> LevelTable() {
  return dbwriter::ContainerBuilder("HTEDCOFTBL000")
      .Container(NoiseTable(7))
      .Container(WeightTable())
      .Container(LevelThresholds())
      .Build();
}

// "HTEDSEPTBL000" for members 0 and 1: b output levels, a 9 × 9 grid whose
// cells print the nearer level of each member, with fewer dots where the pair
// already carries much ink.
std::vector<uint8_t> PairTable(int32_t bits, uint32_t seed) {
  const int32_t codes = LevelsOf(bits);
  // Each code's value, 255 * k / (codes - 1), is followed by the midpoint to the next one, with
  // -128 and 383 closing the ends: 2 * codes + 1 entries. Four codes give -128, 0, 42, 85, 127,
  // 170, 212, 255, 383. At least two codes are needed, since codes - 1 is a divisor.
  std::vector<int16_t> outputs = {-128};
  for (int32_t k = 0; k < codes; ++k) {
    outputs.push_back(static_cast<int16_t>(255 * k / (codes - 1)));
    outputs.push_back(
        static_cast<int16_t>(k + 1 < codes ? 255 * (2 * k + 1) / (2 * (codes - 1)) : 383));
  }
  // Each axis has nine points from -64 to 320 in steps of 48, past both ends of the 0 to 255
  // range; axis 0 comes first, then axis 1.
  std::vector<int16_t> points;
  for (int32_t axis = 0; axis < 2; ++axis) {
    for (int32_t i = 0; i < 9; ++i) points.push_back(static_cast<int16_t>(-64 + 48 * i));
  }
  std::vector<uint8_t> cells;
  // Member 0's index runs fastest, and each cell stores member 0's code, then member 1's, 162
  // bytes in all. The positions computed here must stay equal to those in points.
  for (int32_t i1 = 0; i1 < 9; ++i1) {
    for (int32_t i0 = 0; i0 < 9; ++i0) {
      const int32_t v[2] = {-64 + 48 * i0, -64 + 48 * i1};
      for (const int32_t value : v) {
        // Rounds to the nearest code, then clamps, as grid positions reach outside 0 to 255. With
        // four codes, 80 gives (240 + 127) / 255 = 1, while 320 gives 4 and is cut to 3.
        const int32_t k = std::max(0, std::min(codes - 1, (value * (codes - 1) + 127) / 255));
        // Just the cells (7, 8), (8, 7) and (8, 8) have an index sum above 14 and print one code
        // less; k > 0 keeps the byte from wrapping below zero.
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
  // Builds and checks the tables, then starts both components. ok_ gathers the results, and once
  // it is false no further validation or initGroup call is made.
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
      // Seeds 11 and 12 give the two components different noise; the rest of their tables is
      // equal. The parameter blocks carry bare pointers, so the bytes live in members rather than
      // in locals.
      tables_[j] = PairTable(bits, 11u + static_cast<uint32_t>(j));
      ok_ = ok_ && dotrune::ValidateContainer(tables_[j].data(), tables_[j].size()) == common::kOk;
      components[j].outputBits = bits;
      components[j].levels = LevelsOf(bits);
      components[j].componentTableBlock.data = tables_[j].data();
    }
    // A second loop, because each call receives the whole component array and both entries must be
    // filled before the first one.
    for (int32_t c = 0; c < 2 && ok_; ++c) {
      ok_ = dotrune::kJointDiffusion.initGroup(c, &common, components, &states_[c]) == common::kOk;
    }
  }
  // The body runs before the members are destroyed, so curves_ and tables_ still exist while the
  // states are released.
  ~PairMethod() {
    for (common::MemBlock& state : states_) (void)dotrune::kJointDiffusion.release(&state);
  }
  // A copy would hold the same state pointers, and both destructors would release them.
  PairMethod(const PairMethod&) = delete;
  PairMethod& operator=(const PairMethod&) = delete;
  bool ok() const { return ok_; }
  // Both members are driven through the first component's state. Use it only after ok() has
  // returned true and while this object lives.
  dotrune::pairdiffusion::PairDiffusionState* state() {
    return static_cast<dotrune::pairdiffusion::PairDiffusionState*>(states_[0].data);
  }

 private:
  std::vector<uint8_t> curves_;
  std::vector<uint8_t> tables_[2];
  common::MemBlock states_[2]{};
  bool ok_ = false;
};

// Set-up, the choice of direction and the output buffer all come before TimeLines, which leaves
// the callback little more than the kernel call.
void LevelKernel(benchmark::State& run, const Plane* plane, int32_t bits, bool leftToRight) {
  halftonebench::Method method(dotrune::kLevelWeightsDiffusion,
                               halftonebench::Params(5, bits, LevelsOf(bits)), LevelTable());
  if (!method.ok()) return run.SkipWithError("init failed");
  auto* state = method.As<dotrune::leveldiffusion::LevelDiffusionState>();
  const auto kernel = leftToRight ? state->kernelLeftToRight : state->kernelRightToLeft;
  // Codes are packed: 2 bits per pixel take kWidth / 4 bytes. The size is exact only while kWidth
  // * bits is a multiple of 8. Successive lines overwrite the same buffer.
  std::vector<uint8_t> dst(static_cast<size_t>(kWidth * bits / 8));
  halftonebench::TimeLines(run, [&](int32_t line) {
    kernel(plane->Row(0, line), dst.data(), kWidth, 0, line, 1, state);
    benchmark::DoNotOptimize(dst.data());
  });
}

void PairKernel(benchmark::State& run, const Plane* plane, int32_t bits, bool leftToRight) {
  PairMethod method(bits);
  if (!method.ok()) return run.SkipWithError("init failed");
  auto* state = method.state();
  const auto kernel = leftToRight ? state->kernelLeftToRight : state->kernelRightToLeft;
  std::vector<uint8_t> dst[2] = {std::vector<uint8_t>(static_cast<size_t>(kWidth * bits / 8)),
                                 std::vector<uint8_t>(static_cast<size_t>(kWidth * bits / 8))};
  // Items are pixel pairs: one pixel of each member.
  halftonebench::TimeLines(run, [&](int32_t line) {
    const dotrune::pairdiffusion::PairLines lines{
        {plane->Row(0, line), plane->Row(1, line)}, {1, 1}, {dst[0].data(), dst[1].data()}};
    benchmark::DoNotOptimize(kernel(lines, kWidth, 0, line, state));
    benchmark::DoNotOptimize(dst[0].data());
    benchmark::DoNotOptimize(dst[1].data());
  });
}

// A whole job through the exports: components 0 and 1 of a CMYK pixel line
// diffused jointly (code 306), 2 and 3 each with per-level weights (code 7),
// one HT2BinaryComponent call per line. Items are pixels of all four inks.
void ExportedJob(benchmark::State& run, const Plane* plane) {
  halftonebench::ExportJob job("joint_bench");
  if (!job.haveDirectory()) return run.SkipWithError("no temporary directory");
  dbwriter::ParamSetRecord record = job.Record();
  for (uint32_t c = 0; c < 4; ++c) {
    record.components[c] = {0, 2, 1, 2 + c, c < 2 ? 306u : 7u, 0};
  }
  const std::vector<uint8_t> levelTable = LevelTable();
  // The pair tables use the same seeds as PairMethod, so this job and the 1-bit PairKernel runs
  // work from equal pair tables.
  if (!job.Start(record, {PairTable(1, 11), PairTable(1, 12), levelTable, levelTable},
                 HT2InitComponent)) {
    return run.SkipWithError("job set-up failed");
  }
  const std::vector<uint8_t> pixels = halftonebench::CmykLines(*plane);
  std::vector<uint8_t> dst[4];
  for (auto& d : dst) d.resize(kWidth / 8);
  halftonebench::TimeLines(
      run,
      [&](int32_t line) {
        // The pixel row wraps after kRows, while the call still gets the running line number. The
        // four sources are the same interleaved row, four bytes per pixel; entries 4 to 7 stay
        // null.
        const uint8_t* row = pixels.data() + static_cast<size_t>(line % kRows) * kWidth * 4;
        const uint8_t* srcs[8] = {row, row, row, row};
        uint8_t* dsts[8] = {dst[0].data(), dst[1].data(), dst[2].data(), dst[3].data()};
        int32_t starts[8] = {};
        int32_t ends[8] = {kWidth, kWidth, kWidth, kWidth};
        benchmark::DoNotOptimize(HT2BinaryComponent(srcs, dsts, halftonebench::kLayoutCmyk32, ends,
                                                    starts, line, job.handle()));
      },
      int64_t{kWidth} * 4);
}

// The prefixes must match the names given in Register and end in a slash, where the plane name
// follows: level/1bit/ltr/ is set against cups/1plane/. The exports/cmyk-job benchmark has no
// entry here and so gets no ratio.
void PrintRatios(const std::map<std::string, double>& rates, const std::vector<Plane>& planes) {
  const halftonebench::RatioTable table = {
      "Rates against cupsDitherLine + cupsPackHorizontal (single thread; pair rates\n"
      "in pixel pairs per second against two CUPS passes per pixel pair)",
      20, "Mitem/s", "CUPS Mit/s"};
  std::vector<halftonebench::RatioTarget> targets;
  for (const char* bits : {"1bit", "2bit", "4bit"}) {
    for (const char* direction : {"ltr", "rtl"}) {
      char name[48];
      std::snprintf(name, sizeof name, "level/%s/%s/", bits, direction);
      targets.push_back({name, name, "cups/1plane/", 3.0});
      std::snprintf(name, sizeof name, "pair/%s/%s/", bits, direction);
      targets.push_back({name, name, "cups/2planes/", 2.0});
    }
  }
  halftonebench::PrintRatios(table, targets, rates, planes);
}

// Names are "method/depth[/direction]/plane".
void Register(const std::vector<Plane>& planes) {
  using halftonebench::KernelName;
  using halftonebench::Name;
  // The benchmarks are registered with a pointer to their plane and run later, so planes must not
  // be resized or destroyed before the run ends. Each plane yields two CUPS baselines and twelve
  // kernel runs: three depths, two directions, two methods.
  for (const Plane& plane : planes) {
    const Plane* p = &plane;
    benchmark::RegisterBenchmark(Name("cups/1plane", plane).c_str(), halftonebench::CupsDither, p,
                                 1);
    benchmark::RegisterBenchmark(Name("cups/2planes", plane).c_str(), halftonebench::CupsDither, p,
                                 2);
    for (const int32_t bits : {1, 2, 4}) {
      for (const bool ltr : {true, false}) {
        benchmark::RegisterBenchmark(KernelName("level", bits, ltr, plane).c_str(), LevelKernel, p,
                                     bits, ltr);
        benchmark::RegisterBenchmark(KernelName("pair", bits, ltr, plane).c_str(), PairKernel, p,
                                     bits, ltr);
      }
    }
  }
  if (!planes.empty()) {
    benchmark::RegisterBenchmark(Name("exports/cmyk-job", planes.front()).c_str(), ExportedJob,
                                 &planes.front());
  }
}

}  // namespace

int main(int argc, char** argv) {
  return halftonebench::RunBenchmarks(argc, argv, PhotoPlane, 2, Register, PrintRatios);
}
