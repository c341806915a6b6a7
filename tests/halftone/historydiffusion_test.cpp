// Error diffusion with dot-history thresholds and noise: the quantiser tables,
// the kernels against a plain per-pixel evaluation, the edge rules of the
// method and the checks of its component table.
#include "halftone/methods/historydiffusion.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "diffusionreference.h"
#include "diffusiontesthelpers.h"
#include "halftone/methodparams.h"
#include "halftone/registry.h"
#include "halftonetables.h"

namespace {

using common::ERR_INVALID;
using common::kOk;
using diffusiontest::Clamp;
using diffusiontest::HistoryReference;
using diffusiontest::JobParams;
using diffusiontest::LineInput;
using diffusiontest::MethodInstance;
using diffusiontest::PutCode;
using diffusiontest::RandomTables;
using diffusiontest::Tables;
using dotrune::HistoryDiffusionState;
using dotrune::kHistoryDiffusion;

// Checks the history diffusion method against a per-pixel reference and against values worked out
// by hand. In the kernel tests a MethodInstance and a HistoryReference receive the same curve,
// tables and parameters and then the same lines, and after each line both the packed output and
// the error slots must agree. Error moves from line to line through the slots, so both sides must
// see every line in the same order. The remaining tests cover the level tables, single pixels,
// line continuity and the inputs that Init refuses.
struct KernelCase {
  int bits;
  int levels;
  bool doubleWidth;
  bool tableA;
  int thresholdRange;
  int noiseRange;
  int32_t noiseWidth = 0;  // 0: random, narrow
};

TEST(HistoryDiffusionKernels, MatchPlainEvaluationLineAfterLine) {
  const KernelCase cases[] = {
      {1, 2, false, false, 60, 40},
      {2, 3, false, false, 60, 40},
      {2, 4, false, false, 30, 20},
      {4, 2, false, false, 60, 40},
      {4, 7, false, false, 20, 10},
      {4, 16, false, false, 10, 10},
      {2, 0, true, true, 60, 40},
      {2, 0, true, false, 60, 40},
      // Thresholds and noise far beyond the tables' ranges: clamped indexes.
      {1, 2, false, false, 30000, 30000},
      {4, 16, false, false, 2000, 30000}};
  // Not a multiple of 8, so lines end inside a byte: at 1 bit, 211 pixels take 27 bytes and leave
  // 5 bits that must stay untouched.
  constexpr int32_t kMaxPixels = 211;
  // The fixed seed makes a failing case repeat exactly.
  std::mt19937 rng(4242);
  for (const KernelCase& c : cases) {
    // Four components cover each row of the serpentine pattern, so every line number modulo 4 is
    // run in both directions.
    for (int component = 0; component < 4; ++component) {
      SCOPED_TRACE(testing::Message() << "bits " << c.bits << " levels " << c.levels << " double "
                                      << c.doubleWidth << c.tableA << " ranges " << c.thresholdRange
                                      << "/" << c.noiseRange << " component " << component);
      auto params = JobParams(component, 4, c.bits, c.levels, kMaxPixels, c.doubleWidth);
      params.flags = c.tableA ? 1u : 0u;
      params.lineWrap = 40;
      const auto curve = diffusiontest::RandomCurve(rng);
      const Tables tables = RandomTables(rng, c.thresholdRange, c.noiseRange);
      MethodInstance method(kHistoryDiffusion, params, curve, tables.Container());
      ASSERT_EQ(method.Init(), kOk);
      HistoryReference reference{curve,
                                 tables,
                                 c.bits,
                                 c.levels,
                                 c.doubleWidth,
                                 c.tableA,
                                 component,
                                 40,
                                 std::vector<int16_t>(kMaxPixels + 4)};
      std::vector<uint8_t> dst((kMaxPixels * c.bits + 7) / 8);
      // Output starts as random bits and is compared whole, so a kernel that touches pixels before
      // or after its run is caught.
      for (auto& b : dst) b = static_cast<uint8_t>(rng());
      std::vector<uint8_t> expected = dst;
      // Mixes successors with breaks: 5 to 9 follow on, 9 to 11 and 13 to 39 are gaps, 39 to 0 is
      // the wrap, and the final 3 repeats a line.
      const int32_t lines[] = {5, 6, 7, 8, 9, 11, 12, 13, 39, 0, 1, 2, 3, 3};
      for (const int32_t line : lines) {
        std::uniform_int_distribution<int32_t> start(0, kMaxPixels - 1);
        const int32_t dstStart = start(rng);
        // The run never passes the end of the line: a start of 200 allows at most 11 pixels. A
        // count of 0 can also come up and must match the reference too.
        std::uniform_int_distribution<int32_t> length(0, kMaxPixels - dstStart);
        const int32_t count = length(rng);
        const auto step = static_cast<int16_t>(1 + rng() % 7);
        const LineInput input = diffusiontest::RandomInput(rng, count, step);
        SCOPED_TRACE(testing::Message()
                     << "line " << line << " start " << dstStart << " count " << count);
        ASSERT_EQ(method.Binarize(input.first(), dst.data(), count, dstStart, line, step), kOk);
        reference.Line(input, expected, count, dstStart, line);
        ASSERT_EQ(dst, expected);
        const int16_t* slots = dotrune::ErrorSlots(method.As<HistoryDiffusionState>());
        // The slots are compared as well because a wrong error may not change a dot until a later
        // line. There are four more slots than pixels, two before the first pixel and two after
        // the last.
        ASSERT_EQ(std::vector<int16_t>(slots, slots + kMaxPixels + 4), reference.slots);
      }
    }
  }
}

// Lines longer than the kernels' stretches and vector groups, with runs that
// start and end anywhere: every instruction set gives the plain evaluation,
// with sums that fit 16 bits (curves inside 0 … 4080) and with sums that wrap
// (a curve entry of 30000).
TEST(HistoryDiffusionKernels, EveryKernelSetMatchesThePlainEvaluationOnLongLines) {
  const KernelCase cases[] = {{1, 2, false, false, 60, 40},
                              {2, 4, false, false, 30, 20},
                              {4, 16, false, false, 10, 10},
                              {2, 0, true, true, 60, 40},
                              {2, 0, true, false, 60, 40},
                              {1, 2, false, false, 30000, 30000},
                              {4, 9, false, false, 2000, 30000},
                              // Noise rows as wide as a stretch and wider.
                              {1, 2, false, false, 60, 40, 256},
                              {1, 2, false, false, 60, 40, 301},
                              {2, 4, false, false, 30, 20, 1000}};
  // The best set is added only when it differs from the plain one, so a build without a faster set
  // does not run the same kernels twice.
  std::vector<dotrune::KernelSet> sets = {dotrune::KernelSet::kPlain};
  if (dotrune::kBestKernelSet != dotrune::KernelSet::kPlain)
    sets.push_back(dotrune::kBestKernelSet);
  // Longer than the noise rows of 256 and 301 cells and shorter than the one of 1000, so both
  // relations between row and line length occur.
  constexpr int32_t kMaxPixels = 700;
  std::mt19937 rng(20261219);
  for (const KernelCase& c : cases) {
    for (const dotrune::KernelSet set : sets) {
      for (const bool wraps : {false, true}) {
        const int component = static_cast<int>(rng() % 4);
        SCOPED_TRACE(testing::Message()
                     << "bits " << c.bits << " levels " << c.levels << " double " << c.doubleWidth
                     << c.tableA << " ranges " << c.thresholdRange << "/" << c.noiseRange << " set "
                     << static_cast<int>(set) << " wraps " << wraps << " noise width "
                     << c.noiseWidth);
        auto params = JobParams(component, 4, c.bits, c.levels, kMaxPixels, c.doubleWidth);
        params.flags = c.tableA ? 1u : 0u;
        auto curve = diffusiontest::RandomCurve(rng);
        // Set after the curve was sorted, so this one entry breaks the rising order and leaves the
        // range up to 4080. Adding error to 30000 can pass 32767, the 16-bit limit.
        if (wraps) curve[200] = 30000;
        const Tables tables = RandomTables(rng, c.thresholdRange, c.noiseRange, c.noiseWidth);
        MethodInstance method(kHistoryDiffusion, params, curve, tables.Container());
        ASSERT_EQ(method.Init(), kOk);
        auto* state = method.As<HistoryDiffusionState>();
        // Init must notice the large entry and clear exact. Without this check both rounds could
        // run the same arithmetic unnoticed.
        ASSERT_EQ(state->exact == 0, wraps);
        // Init has to come first, because the state this field belongs to does not exist before
        // it. The assignment then forces the set under test.
        state->kernelSet = set;
        HistoryReference reference{curve,
                                   tables,
                                   c.bits,
                                   c.levels,
                                   c.doubleWidth,
                                   c.tableA,
                                   component,
                                   0,
                                   std::vector<int16_t>(kMaxPixels + 4)};
        std::vector<uint8_t> dst((kMaxPixels * c.bits + 7) / 8);
        for (auto& b : dst) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> expected = dst;
        for (int32_t line = 1; line <= 8; ++line) {
          const int32_t dstStart = line % 3 == 0 ? 0 : static_cast<int32_t>(rng() % kMaxPixels);
          const int32_t longest = kMaxPixels - dstStart;
          const int32_t count =
              line % 3 == 0 ? kMaxPixels
                            : static_cast<int32_t>(rng() % (longest + 1)) / (line % 4 == 1 ? 8 : 1);
          // Even lines read adjacent bytes, and odd lines use a random step from 1 to 7, so both
          // packed and spread input reach each kernel set.
          const auto step = static_cast<int16_t>(line % 2 == 0 ? 1 : 1 + rng() % 7);
          const LineInput input = diffusiontest::RandomInput(rng, count, step);
          SCOPED_TRACE(testing::Message()
                       << "line " << line << " start " << dstStart << " count " << count);
          ASSERT_EQ(method.Binarize(input.first(), dst.data(), count, dstStart, line, step), kOk);
          reference.Line(input, expected, count, dstStart, line);
          ASSERT_EQ(dst, expected);
          const int16_t* slots = dotrune::ErrorSlots(state);
          ASSERT_EQ(std::vector<int16_t>(slots, slots + kMaxPixels + 4), reference.slots);
        }
      }
    }
  }
}

// Input v maps to 16 v sixteenths, so without error the amount u equals v. The expected values
// below can then be worked out directly from the input bytes.
std::vector<uint16_t> Linear() {
  std::vector<uint16_t> curve(256);
  for (int i = 0; i < 256; ++i) curve[static_cast<size_t>(i)] = static_cast<uint16_t>(16 * i);
  return curve;
}

TEST(HistoryDiffusionTables, LevelPoints) {
  struct Case {
    int bits;
    int levels;
    int v;
    int code;
    int value;
  };
  // With four levels the printed values are 0, 85, 170 and 255, and the code changes halfway
  // between them: 42 still gives 0, 43 gives 85, 128 gives 170 and 213 gives 255.
  const Case cases[] = {{1, 2, -384, 0, 0},  {1, 2, 127, 0, 0},   {1, 2, 128, 1, 255},
                        {1, 2, 639, 1, 255}, {2, 3, 63, 0, 0},    {2, 3, 64, 1, 128},
                        {2, 3, 190, 1, 128}, {2, 3, 191, 2, 255}, {2, 4, 42, 0, 0},
                        {2, 4, 43, 1, 85},   {2, 4, 128, 2, 170}, {2, 4, 213, 3, 255}};
  std::vector<dotrune::OutputEntry> table(1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.levels << " levels, v " << c.v);
    dotrune::BuildHistoryLevelTable(c.bits, c.levels, table.data());
    // The table covers v from -384 to 639 in 1024 entries, so -384 is entry 0 and 639 is entry
    // 1023.
    const auto& entry = table[static_cast<size_t>(c.v + 384)];
    EXPECT_EQ(entry.pattern & ((1 << c.bits) - 1), c.code);
    // The code must stand at both the low and the high end of the pattern byte. For code 2 at 2
    // bits, 0xAA passes both checks.
    EXPECT_EQ(entry.pattern >> (8 - c.bits), c.code);
    EXPECT_EQ(entry.value, c.value);
  }
  // Double width, table B: 100 prints the left dot at level 128.
  dotrune::BuildHistoryDoubleWidthTable(false, table.data());
  EXPECT_EQ(table[100 + 384].pattern, 0xAA);
  EXPECT_EQ(table[100 + 384].value, 128);
}

// A method with threshold and gate tables of its own, on a linear curve.
struct Job {
  // Init runs here so that a test can print and read slots at once. The defaults are component 0
  // at 1 bit, two levels and 64 pixels.
  explicit Job(const Tables& tables, dotrune::MethodInitParams params = JobParams(0, 4, 1, 2, 64))
      : method(kHistoryDiffusion, params, Linear(), tables.Container()) {
    EXPECT_EQ(method.Init(), kOk);
  }
  // The pointer reaches into the method's state, so it must not be used after the Job is gone.
  int16_t* slots() { return dotrune::ErrorSlots(method.As<HistoryDiffusionState>()); }
  MethodInstance method;
};

TEST(HistoryDiffusionLines, WhiteInputNeverPrints) {
  // A curve that puts full ink on input 0 still prints nothing there, and the
  // accumulated amount moves on as error.
  auto curve = Linear();
  // 4080 is an amount of 255, far above a plain threshold of 128, so only the rule for input 0 can
  // keep the dots away.
  curve[0] = 4080;
  Tables tables;
  MethodInstance method(kHistoryDiffusion, JobParams(0, 4, 1, 2, 64), curve, tables.Container());
  ASSERT_EQ(method.Init(), kOk);
  const std::vector<uint8_t> white(64, 0);
  std::vector<uint8_t> dst(8, 0);
  for (int32_t line = 2; line < 6; ++line) {
    ASSERT_EQ(method.Binarize(white.data(), dst.data(), 64, 0, line, 1), kOk);
    EXPECT_EQ(dst, std::vector<uint8_t>(8, 0));
  }
  // The slots hold the accumulated ink, not zero.
  const int16_t* slots = dotrune::ErrorSlots(method.As<HistoryDiffusionState>());
  // Index 30 is pixel 28, near the middle of the line and away from the edge slots.
  EXPECT_GT(slots[30], 0);
}

TEST(HistoryDiffusionLines, ZeroTablesWithGatedNoiseArePlainDiffusion) {
  Tables tables;
  tables.width = 3;
  tables.height = 2;
  tables.noise = {100, -100, 50, 70, -20, 90};  // gated away everywhere
  Job job(tables);
  std::mt19937 rng(5);
  // Line 2 of component 0 runs left to right: threshold 128, error u - 255 · dot.
  const LineInput input = diffusiontest::RandomInput(rng, 64, 1);
  std::vector<uint8_t> dst(8);
  ASSERT_EQ(job.method.Binarize(input.first(), dst.data(), 64, 0, 2, 1), kOk);
  // This is the first line the method prints, so no error arrives from a line above and the model
  // needs only the carry and the fractions.
  int32_t carry = 0;
  int32_t fraction[2] = {0, 0};
  for (int32_t x = 0; x < 64; ++x) {
    const int32_t v = input.at(x);
    // Everything here is in sixteenths: the curve value 16 v, the remainder left two pixels
    // earlier and 7/16 of the previous pixel's error.
    const int32_t sum = 16 * v + fraction[0] + carry;
    fraction[0] = fraction[1];
    fraction[1] = sum & 15;
    // The shift and the mask split the sum without loss, for negative sums too: 1605 gives u 100
    // and remainder 5, and -1 gives u -1 and remainder 15.
    const int32_t u = sum >> 4;
    const bool dot = v != 0 && u >= 128;
    // A dot takes away 255, so u 200 leaves -55 and carries -385. The clamp bounds the error when
    // u lies far outside the normal range.
    const int32_t e = Clamp(u - (dot ? 255 : 0), -256, 255);
    carry = 7 * e;
    ASSERT_EQ(diffusiontest::GetCode(dst, x, 1), dot ? 1 : 0) << x;
  }
}

TEST(HistoryDiffusionLines, OnePixelRunWritesFourSlotsAndOneBit) {
  Tables tables;
  Job job(tables, JobParams(0, 4, 1, 2, 32));
  const uint8_t input = 200;  // u 200: a dot, e = -55
  std::vector<uint8_t> dst(4, 0);
  ASSERT_EQ(job.method.Binarize(&input, dst.data(), 1, 9, 2, 1), kOk);
  // Pixel 9 at 1 bit is the second bit from the top of byte 1, hence 0x40.
  EXPECT_EQ(dst, (std::vector<uint8_t>{0x00, 0x40, 0x00, 0x00}));
  const int16_t* slots = job.slots();
  // Pixel x lives at slot x + 2, so the two pixels before the line start also have slots.
  const auto slot = [&](int32_t x) { return slots[x + 2]; };
  EXPECT_EQ(slot(7), -55);
  EXPECT_EQ(slot(8), -55 - 166);
  EXPECT_EQ(slot(9), -275 - 166 - 55);
  // The neighbour ahead receives the whole carry, 7 * -55, as the run ends before another pixel
  // can use it. Pixel 7, two behind, receives the error once.
  EXPECT_EQ(slot(10), -385);
  int written = 0;
  // 32 pixels and 4 edge slots make 36. Exactly four may be non-zero, which shows that a short run
  // leaves the rest of the line alone.
  for (int i = 0; i < 36; ++i) written += slots[i] != 0;
  EXPECT_EQ(written, 4);
}

TEST(HistoryDiffusionLines, DoubleWidthTableBAtOneHundred) {
  Tables tables;
  Job job(tables, JobParams(0, 4, 2, 0, 32, true));
  const uint8_t input = 100;
  std::vector<uint8_t> dst(8, 0);
  ASSERT_EQ(job.method.Binarize(&input, dst.data(), 1, 4, 2, 1), kOk);
  EXPECT_EQ(dst[1], 0x80);  // pixel 4: code 2, the left dot
  // The left dot counts as 128, so input 100 leaves an error of -28, and pixel 5 receives 7 times
  // that, -196.
  EXPECT_EQ(job.slots()[4 + 2 + 1], 7 * -28);
}

TEST(HistoryDiffusionLines, ContinuityAndWrap) {
  struct Case {
    std::vector<int32_t> lines;
    int32_t lineWrap;
    uint32_t flags;
    bool kept;
  };
  // Error survives only when the last line follows the one before: 12 after 11 does, 20 after 12
  // does not. With a wrap of 100, 0 follows 99 but not 98. The export flag keeps the error even
  // over the jump from 10 to 20.
  const Case cases[] = {{{10, 11, 12}, 0, 0, true},
                        {{10, 11, 12, 20}, 0, 0, false},
                        {{98, 99, 0}, 100, 0, true},
                        {{98, 0}, 100, 0, false},
                        {{10, 20}, 0, dotrune::FLAG_EXPORT, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.back());
    Tables tables;
    auto params = JobParams(0, 4, 1, 2, 32);
    params.lineWrap = c.lineWrap;
    params.flags = c.flags;
    Job job(tables, params);
    // Input 100 gives an amount below 128, so the first pixel prints no dot and its ink goes on as
    // error, which gives the slots something to keep or lose.
    const std::vector<uint8_t> input(8, 100);
    std::vector<uint8_t> dst(4);
    for (size_t i = 0; i + 1 < c.lines.size(); ++i) {
      ASSERT_EQ(job.method.Binarize(input.data(), dst.data(), 8, 4, c.lines[i], 1), kOk);
    }
    // A run of 0 pixels adds no error of its own, so what the slots hold afterwards shows only
    // whether the method kept or cleared them when the line changed.
    ASSERT_EQ(job.method.Binarize(input.data(), dst.data(), 0, 4, c.lines.back(), 1), kOk);
    bool any = false;
    for (int i = 0; i < 36; ++i) any = any || job.slots()[i] != 0;
    EXPECT_EQ(any, c.kept);
  }
}

// Component tables with one part changed.
struct TableEdit {
  const char* what;
  std::vector<uint8_t> table;
};

// The cell count is passed apart from width and height so that a test can make them disagree, such
// as 4 x 2 with 9 cells.
std::vector<uint8_t> NoiseContainer(int32_t width, int32_t height, int32_t zero, uint32_t cells,
                                    const char* name = "HTNOISE000") {
  return dbwriter::ContainerBuilder(name)
      .Int(width)
      .Int(height)
      .Int(zero)
      .ArrayS16(std::vector<int16_t>(cells, 3))
      .Build();
}
// Only the first table's length varies; the second keeps 256 entries, so a refusal can be tied to
// the first.
std::vector<uint8_t> PairContainer(const char* name, int32_t zero, size_t entries) {
  return dbwriter::ContainerBuilder(name)
      .Int(zero)
      .ArrayS16(std::vector<int16_t>(entries))
      .ArrayS16(std::vector<int16_t>(256))
      .Build();
}
// The order of the parts counts: noise, thresholds, gates. Init refuses a tree with another
// container in one of these places.
std::vector<uint8_t> Tree(const std::vector<uint8_t>& noise, const std::vector<uint8_t>& thresholds,
                          const std::vector<uint8_t>& gates, const char* name = "HTMDTBL000") {
  return dbwriter::ContainerBuilder(name)
      .Container(noise)
      .Container(thresholds)
      .Container(gates)
      .Build();
}

TEST(HistoryDiffusionInit, ComponentTableChecks) {
  const auto noise = NoiseContainer(4, 2, 0, 8);
  const auto thresholds = PairContainer("HTTHRESHOLD000", 0, 256);
  const auto gates = PairContainer("HTERRISZERO000", 0, 256);
  {
    // The unchanged parts must be accepted first. Otherwise the refusals below could come from a
    // shared mistake and not from the one part each row changes.
    MethodInstance good(kHistoryDiffusion, JobParams(0, 4, 1, 2, 32), Linear(),
                        Tree(noise, thresholds, gates));
    EXPECT_EQ(good.Init(), kOk);
    EXPECT_EQ(good.As<HistoryDiffusionState>()->noise.width, 4);
  }
  // Some rows satisfy the cell count on purpose: 0 x 2 has 0 cells and -4 x -2 gives 8. Comparing
  // the product with the array length would accept them, so width and height need checks of their
  // own.
  const TableEdit edits[] = {
      {"tree name", Tree(noise, thresholds, gates, "HTMDTBL001")},
      {"three items",
       dbwriter::ContainerBuilder("HTMDTBL000").Container(noise).Container(thresholds).Build()},
      {"noise where thresholds belong", Tree(noise, noise, gates)},
      {"noise width 0", Tree(NoiseContainer(0, 2, 0, 0), thresholds, gates)},
      {"noise height 0", Tree(NoiseContainer(4, 0, 0, 0), thresholds, gates)},
      {"noise width negative", Tree(NoiseContainer(-4, -2, 0, 8), thresholds, gates)},
      {"noise cells other than W x H", Tree(NoiseContainer(4, 2, 0, 9), thresholds, gates)},
      {"noise third int not 0", Tree(NoiseContainer(4, 2, 1, 8), thresholds, gates)},
      {"noise name", Tree(NoiseContainer(4, 2, 0, 8, "HTNOISE001"), thresholds, gates)},
      {"threshold int not 0", Tree(noise, PairContainer("HTTHRESHOLD000", 2, 256), gates)},
      {"threshold table of 255", Tree(noise, PairContainer("HTTHRESHOLD000", 0, 255), gates)},
      {"gate name", Tree(noise, thresholds, PairContainer("HTTHRESHOLD000", 0, 256))},
  };
  for (const TableEdit& edit : edits) {
    SCOPED_TRACE(edit.what);
    // MethodInstance expects the table to pass ValidateContainer, so these are well-formed
    // containers and the refusal has to come from the method's own checks.
    MethodInstance method(kHistoryDiffusion, JobParams(0, 4, 1, 2, 32), Linear(), edit.table);
    EXPECT_EQ(method.Init(), ERR_INVALID);
    // A refused Init must leave no state behind, so the release in the destructor finds an empty
    // block.
    EXPECT_EQ(method.state().data, nullptr);
  }
  // An empty table vector leaves the component table pointer null, and this method cannot start
  // without that table.
  MethodInstance none(kHistoryDiffusion, JobParams(0, 4, 1, 2, 32), Linear());
  EXPECT_EQ(none.Init(), ERR_INVALID);
  EXPECT_EQ(none.state().data, nullptr);
}

TEST(HistoryDiffusionInit, ParameterRefusals) {
  struct Case {
    const char* what;
    dotrune::MethodInitParams params;
  };
  auto query = JobParams(0, 4, 1, 2, 32);
  query.flags = dotrune::FLAG_QUERY;
  auto resolutions = JobParams(0, 4, 1, 2, 32);
  resolutions.resolutionB = 180;
  // One bit has two codes, so three levels do not fit. Levels 0 is refused here at single width,
  // although the double-width jobs above start with it. The curve set covers components 0 to 7, so
  // component 8 finds no curve.
  const Case cases[] = {{"levels 0", JobParams(0, 4, 1, 0, 32)},
                        {"levels 1", JobParams(0, 4, 2, 1, 32)},
                        {"levels above capacity", JobParams(0, 4, 1, 3, 32)},
                        {"8-bit output", JobParams(0, 4, 8, 2, 32)},
                        {"double width at 4 bits", JobParams(0, 4, 4, 2, 32, true)},
                        {"query job", query},
                        {"resolutionB != resolutionD", resolutions},
                        {"negative maxPixels", JobParams(0, 4, 1, 2, -1)},
                        {"no tone curve", JobParams(8, 4, 1, 2, 32)}};
  const Tables tables;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The component table is a good one in every case, so only the parameters can cause the
    // refusal.
    MethodInstance method(kHistoryDiffusion, c.params, Linear(), tables.Container());
    EXPECT_EQ(method.Init(), ERR_INVALID);
    EXPECT_EQ(method.state().data, nullptr);
  }
}

}  // namespace
