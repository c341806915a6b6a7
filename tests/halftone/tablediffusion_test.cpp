// Error diffusion with a quantisation table: the tables' edge entries, the
// kernels against a plain per-pixel evaluation, the slot and line rules, and
// the init refusals.
#include "halftone/methods/tablediffusion.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "diffusionreference.h"
#include "diffusiontesthelpers.h"
#include "halftone/methodparams.h"
#include "halftone/registry.h"

namespace {

using common::ERR_INVALID;
using common::kOk;
using diffusiontest::GetCode;
using diffusiontest::JobParams;
using diffusiontest::LineInput;
using diffusiontest::MethodInstance;
using diffusiontest::PutCode;
using diffusiontest::TableReference;
using dotrune::BuildDoubleWidthQuantTable;
using dotrune::BuildLevelQuantTable;
using dotrune::kTableDiffusion;
using dotrune::QuantEntry;
using dotrune::TableDiffusionState;

// Checks table-driven error diffusion at three depths. Table tests read single entries of the
// 512-entry tables. Kernel tests send random lines through both a method and a plain per-pixel
// reference that uses the same table, and compare output bytes and error slots after each line.
// Line tests pin which slots and bits a run touches, when carried errors are cleared, and what
// Init refuses. Carried errors live in the method's state, so Init must succeed before As or
// ErrorSlots is used, and the order of the Binarize calls matters because each line reads what the
// previous one left.
std::vector<QuantEntry> LevelTable(int bits, int levels, bool dotSwap) {
  std::vector<QuantEntry> table(512);
  BuildLevelQuantTable(bits, levels, dotSwap, table.data());
  return table;
}

// The pattern repeats the code across the byte so that it fits at any pixel position; the low bits
// are therefore enough to recover the code. At two bits 0xAA gives 2.
int CodeOf(const QuantEntry& entry, int bits) { return entry.pattern & ((1 << bits) - 1); }

// The shares are the weights times e, with 3e rounded down to even.
void ExpectShares(const QuantEntry& entry, int e) {
  EXPECT_EQ(entry.share1, e);
  // Clearing the low bit rounds towards minus infinity for negative values too: 9 becomes 8 and -9
  // becomes -10, where halving and doubling would give -8.
  EXPECT_EQ(entry.share3, (3 * e) & ~1);
  EXPECT_EQ(entry.share5, 5 * e);
  EXPECT_EQ(entry.share7, 7 * e);
}

// With levels 0 and 255, a kept error is the sum minus the printed level: 128 prints 255 and
// leaves 128 - 255 = -127. Indexes from 385 stand for the index minus 512, so 385 is a sum of
// -127; it prints 0 and passes the whole -127 on.
TEST(TableDiffusionTables, UniformTwoLevelEdges) {
  struct Case {
    int index;
    int code;
    int error;
  };
  // 127 is the last value below the dot; 383 and 384 lie beyond the top and
  // drop their error; 385 on is a wrapped negative sum.
  const Case cases[] = {{0, 0, 0},     {127, 0, 127}, {128, 1, -127}, {255, 1, 0},
                        {382, 1, 127}, {383, 0, 0},   {384, 0, 0},    {385, 0, -127},
                        {511, 0, -1},  {3, 0, 3},     {252, 1, -3}};
  const auto table = LevelTable(1, 2, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(CodeOf(table[c.index], 1), c.code);
    ExpectShares(table[c.index], c.error);
    // At one bit a dot fills all eight pixel positions, so the whole byte is either set or clear.
    EXPECT_EQ(table[c.index].pattern, c.code == 1 ? 0xFF : 0x00);
  }
  // share3 of 3 and of -3: rounded down to even.
  EXPECT_EQ(table[3].share3, 8);
  EXPECT_EQ(table[252].share3, -10);
}

TEST(TableDiffusionTables, UniformLevelsAndSteps) {
  struct Case {
    int bits;
    int levels;
    // A level's position in this list is its code, so the list must have exactly as many entries
    // as there are levels.
    std::vector<int> printed;  // the level of each code
  };
  const Case cases[] = {
      {1, 2, {0, 255}},
      {2, 3, {0, 128, 255}},
      {2, 4, {0, 85, 170, 255}},
      {4, 5, {0, 64, 128, 192, 255}},
      {4, 16, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    const auto table = LevelTable(c.bits, c.levels, false);
    // Inside the levels' range every entry is its code's level plus its error.
    for (int i = 0; i <= 255; ++i) {
      const int code = CodeOf(table[i], c.bits);
      // This has to stop the test, because the code indexes the printed list on the next line.
      ASSERT_LT(code, c.levels);
      // share1 is the error itself, so index minus share1 gives back the printed level. With four
      // levels, index 43 prints 85 and carries -42, and 43 + 42 = 85.
      EXPECT_EQ(i - table[i].share1, c.printed[static_cast<size_t>(code)]) << i;
    }
  }
  // Four levels change code at 43, 128 and 213.
  const auto four = LevelTable(2, 4, false);
  EXPECT_EQ(CodeOf(four[42], 2), 0);
  EXPECT_EQ(CodeOf(four[43], 2), 1);
  EXPECT_EQ(CodeOf(four[127], 2), 1);
  EXPECT_EQ(CodeOf(four[128], 2), 2);
  EXPECT_EQ(CodeOf(four[212], 2), 2);
  EXPECT_EQ(CodeOf(four[213], 2), 3);
  EXPECT_EQ(four[213].pattern, 0xFF);
  EXPECT_EQ(four[128].pattern, 0xAA);
}

TEST(TableDiffusionTables, CodesStayWithinTheLevelCount) {
  // For 7, 8, 10 and 15 levels the steps would run past the last level.
  for (int levels = 2; levels <= 16; ++levels) {
    SCOPED_TRACE(levels);
    const auto table = LevelTable(4, levels, false);
    int top = 0;
    for (const QuantEntry& entry : table) top = std::max(top, CodeOf(entry, 4));
    // Equality checks both sides: no entry runs past the last level, and the last level is still
    // reached.
    EXPECT_EQ(top, levels - 1);
  }
}

// A swapped entry prints the neighbouring level, and its error is measured from the level actually
// printed, so the tone is kept over the area: 85 prints 170 and carries -85, and 170 - 85 = 85.
TEST(TableDiffusionTables, DotSwapFourLevels) {
  const auto swap = LevelTable(2, 4, true);
  // Level 1 exactly: printed with the level-2 dot, error as if level 2 = 170.
  EXPECT_EQ(CodeOf(swap[85], 2), 2);
  ExpectShares(swap[85], -85);
  // Level 2 exactly: printed with the level-1 dot.
  EXPECT_EQ(CodeOf(swap[170], 2), 1);
  ExpectShares(swap[170], 85);
  // One level off: no swap.
  EXPECT_EQ(CodeOf(swap[86], 2), 1);
  ExpectShares(swap[86], 1);
  // 10 above level 1 swaps; 11 does not.
  EXPECT_EQ(CodeOf(swap[95], 2), 2);
  EXPECT_EQ(CodeOf(swap[96], 2), 1);
  // Up to three levels the dot-swap table is the uniform one.
  for (int levels = 2; levels <= 3; ++levels) {
    const auto plain = LevelTable(2, levels, false);
    const auto swapped = LevelTable(2, levels, true);
    for (int i = 0; i < 512; ++i) {
      EXPECT_EQ(plain[i].pattern, swapped[i].pattern);
      EXPECT_EQ(plain[i].share1, swapped[i].share1);
    }
  }
}

// Tables A and B answer the same index differently. In these cases A knows only two outcomes, 0
// and 255, and prints the latter with code 2, so 128 leaves -127. B has 0, 128 and 255 under codes
// 0, 2 and 3, so 128 leaves nothing and 192 leaves -63. B also drops the error at both far ends,
// at 319 and at 447, where A still carries 64 and -65.
TEST(TableDiffusionTables, DoubleWidth) {
  struct Case {
    int index;
    int codeA;
    int errorA;
    int codeB;
    int errorB;
  };
  const Case cases[] = {{63, 0, 63, 0, 63},   {64, 0, 64, 2, -64},   {100, 0, 100, 2, -28},
                        {128, 2, -127, 2, 0}, {192, 2, -63, 3, -63}, {318, 2, 63, 3, 63},
                        {319, 2, 64, 0, 0},   {383, 2, 128, 0, 0},   {384, 0, -128, 0, 0},
                        {447, 0, -65, 0, 0},  {448, 0, -64, 0, -64}, {511, 0, -1, 0, -1}};
  std::vector<QuantEntry> a(512);
  std::vector<QuantEntry> b(512);
  BuildDoubleWidthQuantTable(true, a.data());
  BuildDoubleWidthQuantTable(false, b.data());
  // Each two-bit code repeated over the four pixels of a byte.
  const uint8_t patterns[4] = {0x00, 0x55, 0xAA, 0xFF};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(a[c.index].pattern, patterns[c.codeA]);
    ExpectShares(a[c.index], c.errorA);
    EXPECT_EQ(b[c.index].pattern, patterns[c.codeB]);
    ExpectShares(b[c.index], c.errorB);
  }
}

// One method setup for the kernel tests. In the double-width rows levels is 0 because that mode
// ignores it, and tableA picks the table through the lowest flag bit.
struct KernelCase {
  int methodIndex;
  int bits;
  int levels;
  bool doubleWidth;
  bool tableA;
};

// The kernel and the reference keep separate error slots and both see the same sequence of lines,
// so agreement on a late line also proves the errors carried from the earlier ones.
TEST(TableDiffusionKernels, MatchPlainEvaluationLineAfterLine) {
  const KernelCase cases[] = {
      {2, 1, 2, false, false}, {3, 1, 2, false, false},  {2, 2, 3, false, false},
      {2, 2, 4, false, false}, {3, 2, 4, false, false},  {2, 4, 5, false, false},
      {3, 4, 9, false, false}, {2, 4, 16, false, false}, {3, 4, 16, false, false},
      {2, 4, 7, false, false}, {2, 2, 0, true, true},    {3, 2, 0, true, false}};
  constexpr int32_t kMaxPixels = 203;
  // A fixed seed makes a failure repeatable on one toolchain. The standard leaves the algorithm of
  // uniform_int_distribution open, so another standard library may draw different runs.
  std::mt19937 rng(20261218);
  for (const KernelCase& c : cases) {
    for (int component = 0; component < 4; ++component) {
      SCOPED_TRACE(testing::Message()
                   << "method " << c.methodIndex << " bits " << c.bits << " levels " << c.levels
                   << " double " << c.doubleWidth << c.tableA << " component " << component);
      auto params =
          JobParams(component, c.methodIndex, c.bits, c.levels, kMaxPixels, c.doubleWidth);
      params.flags = c.tableA ? 1u : 0u;
      params.lineWrap = 50;
      const auto curve = diffusiontest::RandomCurve(rng);
      MethodInstance method(kTableDiffusion, params, curve);
      ASSERT_EQ(method.Init(), kOk);
      auto* state = method.As<TableDiffusionState>();
      // The reference borrows the table that Init built, so these tests judge the kernels and
      // leave the table's contents to the table tests. Its slots start at zero and have two spare
      // entries on each side of the row.
      TableReference reference{
          state->quantTable, curve, std::vector<int16_t>(kMaxPixels + 4), c.bits, component, 50};
      std::vector<uint8_t> dst((kMaxPixels * c.bits + 7) / 8);
      // Random old contents reveal a kernel that changes bits outside the run, which a zeroed
      // buffer could hide.
      for (auto& b : dst) b = static_cast<uint8_t>(rng());
      std::vector<uint8_t> expected = dst;
      // Mostly consecutive lines, with a gap, a wrap from 49 to 0 and a repeat.
      const int32_t lines[] = {3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 49, 0, 1, 2, 2, 3};
      for (const int32_t line : lines) {
        std::uniform_int_distribution<int32_t> start(0, kMaxPixels - 1);
        const int32_t dstStart = start(rng);
        // The upper limit keeps start plus count within the row, and 0 is a possible count, so
        // empty runs are drawn as well.
        std::uniform_int_distribution<int32_t> length(0, kMaxPixels - dstStart);
        const int32_t count = length(rng);
        const auto step = static_cast<int16_t>(1 + rng() % 7);
        const LineInput input = diffusiontest::RandomInput(rng, count, step);
        SCOPED_TRACE(testing::Message()
                     << "line " << line << " start " << dstStart << " count " << count);
        ASSERT_EQ(method.Binarize(input.first(), dst.data(), count, dstStart, line, step), kOk);
        reference.Line(input, expected, count, dstStart, line);
        ASSERT_EQ(dst, expected);
        const int16_t* slots = dotrune::ErrorSlots(state);
        // Comparing the slots at once shows a wrong error on the line that made it; the output
        // alone might differ only one line later.
        ASSERT_EQ(std::vector<int16_t>(slots, slots + kMaxPixels + 4), reference.slots);
      }
    }
  }
}

// Lines longer than the kernels' stretches and vector groups, with runs that
// start and end anywhere: every instruction set gives the plain evaluation,
// the carry table in use (curves inside 0 … 4080, or lifted so far that the
// table's lowest sum is above zero) or not (a curve reaching past the range
// the table covers).
TEST(TableDiffusionKernels, EveryKernelSetMatchesThePlainEvaluationOnLongLines) {
  const KernelCase cases[] = {{2, 1, 2, false, false},  {3, 2, 4, false, false},
                              {2, 4, 16, false, false}, {3, 4, 7, false, false},
                              {2, 2, 0, true, true},    {3, 2, 0, true, false}};
  // The plain set runs on every platform; the best one is added only where it differs, so that no
  // set is tested twice.
  std::vector<dotrune::KernelSet> sets = {dotrune::KernelSet::kPlain};
  if (dotrune::kBestKernelSet != dotrune::KernelSet::kPlain)
    sets.push_back(dotrune::kBestKernelSet);
  constexpr int32_t kMaxPixels = 700;
  std::mt19937 rng(20261219);
  for (const KernelCase& c : cases) {
    for (const dotrune::KernelSet set : sets) {
      enum class Curve { kUsual, kLifted, kWide };
      for (const Curve kind : {Curve::kUsual, Curve::kLifted, Curve::kWide}) {
        const bool wide = kind == Curve::kWide;
        const int component = static_cast<int>(rng() % 4);
        SCOPED_TRACE(testing::Message()
                     << "method " << c.methodIndex << " bits " << c.bits << " levels " << c.levels
                     << " double " << c.doubleWidth << " set " << static_cast<int>(set) << " curve "
                     << static_cast<int>(kind));
        auto params =
            JobParams(component, c.methodIndex, c.bits, c.levels, kMaxPixels, c.doubleWidth);
        params.flags = c.tableA ? 1u : 0u;
        auto curve = diffusiontest::RandomCurve(rng);
        if (kind == Curve::kLifted) {
          // Dividing by 8 flattens the curve and the offset raises it, so no entry is below 3600.
          for (auto& v : curve) v = static_cast<uint16_t>(3600 + v / 8);
        }
        if (wide) curve[200] = 12000;  // out of the carry table's reach
        MethodInstance method(kTableDiffusion, params, curve);
        ASSERT_EQ(method.Init(), kOk);
        auto* state = method.As<TableDiffusionState>();
        // A span of 0 means the carry table is not in use. Without this check and the one on
        // carryLow, a changed limit could move a curve onto another path and leave the intended
        // one untested.
        ASSERT_EQ(state->carrySpan == 0, wide);
        if (kind == Curve::kLifted) {
          ASSERT_GT(state->carryLow, 0);
        }
        // The set is replaced after Init, which creates the state, and before the first line, so
        // the whole sequence runs on one kernel set.
        state->kernelSet = set;
        TableReference reference{
            state->quantTable, curve, std::vector<int16_t>(kMaxPixels + 4), c.bits, component, 0};
        std::vector<uint8_t> dst((kMaxPixels * c.bits + 7) / 8);
        for (auto& b : dst) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> expected = dst;
        for (int32_t line = 1; line <= 8; ++line) {
          // Whole lines and runs from anywhere, some of them shorter than a
          // vector group.
          const int32_t dstStart = line % 3 == 0 ? 0 : static_cast<int32_t>(rng() % kMaxPixels);
          const int32_t longest = kMaxPixels - dstStart;
          const int32_t count =
              line % 3 == 0 ? kMaxPixels
                            : static_cast<int32_t>(rng() % (longest + 1)) / (line % 4 == 1 ? 8 : 1);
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

// Tone curves come from the file: any 16-bit values, far outside 0 … 4080,
// still index the table inside its 512 entries.
TEST(TableDiffusionKernels, WildToneCurveStaysInsideTheTable) {
  std::mt19937 rng(7);
  std::vector<uint16_t> curve(256);
  for (auto& entry : curve) entry = static_cast<uint16_t>(rng());
  constexpr int32_t kMaxPixels = 64;
  // The curve stays the same for all three depths while the generator runs on, so each depth gets
  // different input lines.
  for (int bits : {1, 2, 4}) {
    MethodInstance method(kTableDiffusion, JobParams(0, 2, bits, 2, kMaxPixels), curve);
    ASSERT_EQ(method.Init(), kOk);
    auto* state = method.As<TableDiffusionState>();
    TableReference reference{
        state->quantTable, curve, std::vector<int16_t>(kMaxPixels + 4), bits, 0, 0};
    std::vector<uint8_t> dst((kMaxPixels * bits + 7) / 8);
    std::vector<uint8_t> expected = dst;
    for (int32_t line = 1; line <= 6; ++line) {
      const LineInput input = diffusiontest::RandomInput(rng, kMaxPixels, 1, 0);
      ASSERT_EQ(method.Binarize(input.first(), dst.data(), kMaxPixels, 0, line, 1), kOk);
      reference.Line(input, expected, kMaxPixels, 0, line);
      ASSERT_EQ(dst, expected);
    }
  }
}

// Maps input v to 16 * v, the tables' level in sixteenths, so an input byte with no carried error
// is looked up at its own index: 100 gives 1600 and index 100.
std::vector<uint16_t> Linear() {
  std::vector<uint16_t> curve(256);
  for (int i = 0; i < 256; ++i) curve[static_cast<size_t>(i)] = static_cast<uint16_t>(16 * i);
  return curve;
}

// A new method per case starts with empty slots, so every non-zero slot afterwards comes from this
// single pixel.
TEST(TableDiffusionLines, OnePixelRunWritesFourSlotsAndOnePixel) {
  // Component 0 scans line 1 right to left and line 2 left to right.
  struct Case {
    int32_t line;
    int d;
  };
  for (const Case& c : {Case{1, -1}, Case{2, 1}}) {
    SCOPED_TRACE(c.line);
    MethodInstance method(kTableDiffusion, JobParams(0, 2, 1, 2, 32), Linear());
    ASSERT_EQ(method.Init(), kOk);
    auto* state = method.As<TableDiffusionState>();
    int16_t* slots = dotrune::ErrorSlots(state);
    const uint8_t input = 100;  // 1600 sixteenths: no dot, e = 100
    std::vector<uint8_t> dst(4, 0xFF);
    ASSERT_EQ(method.Binarize(&input, dst.data(), 1, 9, c.line, 1), kOk);
    // Pixel x has its slot at x + 2, which leaves room for the two slots a run can touch beyond
    // either end of the row.
    const auto slot = [&](int32_t x) { return slots[x + 2]; };
    const int d = c.d;
    // With e = 100 the shares are 100, 300, 500 and 700. Positions are counted along the scan
    // direction d, so the same four expectations hold mirrored for both lines.
    EXPECT_EQ(slot(9 - 2 * d), 100);
    EXPECT_EQ(slot(9 - d), 100 + 300);
    EXPECT_EQ(slot(9), 500 + 300 + 100);
    EXPECT_EQ(slot(9 + d), 700);
    int written = 0;
    // The row has 32 pixels and 4 spare slots. Counting over all 36 shows that nothing else was
    // written.
    for (int i = 0; i < 36; ++i) written += slots[i] != 0;
    EXPECT_EQ(written, 4);
    // Pixels are packed from the highest bit down: pixel 9 is the second of byte 1, so clearing it
    // turns 0xFF into 0xBF.
    EXPECT_EQ(dst, (std::vector<uint8_t>{0xFF, 0xBF, 0xFF, 0xFF}));
  }
}

// Both inputs sit exactly on a level, 0 and 255, so no error arises and the second call is not
// influenced by the first.
TEST(TableDiffusionLines, RunInsideOneByteKeepsTheOtherBits) {
  MethodInstance method(kTableDiffusion, JobParams(0, 2, 1, 2, 16), Linear());
  ASSERT_EQ(method.Init(), kOk);
  const uint8_t full[2] = {255, 255};
  std::vector<uint8_t> dst = {0x00, 0x00};
  ASSERT_EQ(method.Binarize(full, dst.data(), 2, 5, 2, 1), kOk);
  EXPECT_EQ(dst, (std::vector<uint8_t>{0x06, 0x00}));  // bits 2 and 1: pixels 5 and 6
  const uint8_t none[2] = {0, 0};
  dst = {0xFF, 0xFF};
  ASSERT_EQ(method.Binarize(none, dst.data(), 2, 5, 3, 1), kOk);
  // 0xF9 has only bits 2 and 1 cleared, the same two pixels, this time written as no dot.
  EXPECT_EQ(dst, (std::vector<uint8_t>{0xF9, 0xFF}));
}

// Each case has two lines in each direction, and the components differ in where that pattern
// starts.
TEST(TableDiffusionLines, ScanDirectionFollowsTheComponentPhase) {
  // A one-pixel run leaves its 7/16 share on the side it was heading to.
  struct Case {
    int component;
    bool leftToRight[4];
  };
  const Case cases[] = {{0, {false, false, true, true}},
                        {1, {false, true, true, false}},
                        {2, {true, false, false, true}},
                        {7, {true, true, false, false}}};
  for (const Case& c : cases) {
    MethodInstance method(kTableDiffusion, JobParams(c.component, 2, 1, 2, 32), Linear());
    ASSERT_EQ(method.Init(), kOk);
    int16_t* slots = dotrune::ErrorSlots(method.As<TableDiffusionState>());
    for (int32_t line = 0; line < 4; ++line) {
      SCOPED_TRACE(testing::Message() << "component " << c.component << " line " << line);
      std::fill(slots, slots + 36, int16_t{0});
      const uint8_t input = 100;
      std::vector<uint8_t> dst(4);
      ASSERT_EQ(method.Binarize(&input, dst.data(), 1, 9, line, 1), kOk);
      // The neighbour of pixel 9 in scan direction is 10 or 8, and the 2 is the slot offset.
      EXPECT_EQ(slots[(c.leftToRight[line] ? 10 : 8) + 2], 700);
    }
  }
}

// Slots after a run, then whether a second call with count 0 kept them.
bool SlotsKept(int32_t firstLine, int32_t secondLine, int32_t lineWrap, uint32_t flags) {
  auto params = JobParams(0, 2, 1, 2, 32);
  params.lineWrap = lineWrap;
  params.flags = flags;
  MethodInstance method(kTableDiffusion, params, Linear());
  EXPECT_EQ(method.Init(), kOk);
  const uint8_t input[4] = {100, 100, 100, 100};
  std::vector<uint8_t> dst(4);
  EXPECT_EQ(method.Binarize(input, dst.data(), 4, 8, firstLine, 1), kOk);
  EXPECT_EQ(method.Binarize(input, dst.data(), 0, 8, secondLine, 1), kOk);
  const int16_t* slots = dotrune::ErrorSlots(method.As<TableDiffusionState>());
  bool any = false;
  for (int i = 0; i < 36; ++i) any = any || slots[i] != 0;
  return any;
}

TEST(TableDiffusionLines, ContinuityAndWrap) {
  EXPECT_TRUE(SlotsKept(7, 8, 0, 0));
  EXPECT_FALSE(SlotsKept(7, 9, 0, 0));
  EXPECT_FALSE(SlotsKept(7, 7, 0, 0));
  EXPECT_TRUE(SlotsKept(99, 0, 100, 0));
  EXPECT_FALSE(SlotsKept(98, 0, 100, 0));
  EXPECT_FALSE(SlotsKept(99, 0, 0, 0));
  // Export jobs never restart.
  EXPECT_TRUE(SlotsKept(7, 30, 0, dotrune::FLAG_EXPORT));
  EXPECT_TRUE(SlotsKept(7, 0, 100, dotrune::FLAG_EXPORT));
}

TEST(TableDiffusionLines, EmptyRunRecordsTheLine) {
  MethodInstance method(kTableDiffusion, JobParams(0, 2, 1, 2, 32), Linear());
  ASSERT_EQ(method.Init(), kOk);
  std::vector<uint8_t> dst(4, 0x5A);
  const uint8_t input[4] = {100, 100, 100, 100};
  ASSERT_EQ(method.Binarize(input, dst.data(), 4, 8, 4, 1), kOk);
  const std::vector<uint8_t> before = dst;
  ASSERT_EQ(method.Binarize(input, dst.data(), 0, 8, 5, 1), kOk);
  EXPECT_EQ(dst, before);
  EXPECT_EQ(method.As<TableDiffusionState>()->lastLine, 5);
}

TEST(TableDiffusionLines, RefusesRunsOutsideTheSlotRow) {
  MethodInstance method(kTableDiffusion, JobParams(0, 2, 1, 2, 32), Linear());
  ASSERT_EQ(method.Init(), kOk);
  std::vector<uint8_t> dst(8);
  const std::vector<uint8_t> input(40, 100);
  // A run that fills the row exactly is the largest one accepted; one pixel starting at 32 is
  // already outside.
  EXPECT_EQ(method.Binarize(input.data(), dst.data(), 32, 0, 1, 1), kOk);
  EXPECT_EQ(method.Binarize(input.data(), dst.data(), 1, 32, 2, 1), ERR_INVALID);
  EXPECT_EQ(method.Binarize(input.data(), dst.data(), 4, -1, 2, 1), ERR_INVALID);
  EXPECT_EQ(method.Binarize(input.data(), dst.data(), -1, 0, 2, 1), ERR_INVALID);
  // Called through the method's function pointer, so that a state block without data can be
  // passed; it is refused before any output is expected.
  common::MemBlock empty{};
  EXPECT_EQ(kTableDiffusion.binarizeLine(input.data(), dst.data(), 1, 0, 0, 1, &empty),
            ERR_INVALID);
}

TEST(TableDiffusionInit, Refusals) {
  struct Case {
    const char* what;
    dotrune::MethodInitParams params;
    common::Status status;
  };
  // The other line tests initialise with these same values and succeed, so each variant below
  // fails because of its own change.
  const auto base = JobParams(0, 2, 1, 2, 32);
  auto levels0 = base;
  levels0.levels = 0;
  auto levels1 = base;
  levels1.levels = 1;
  // Two bits hold four codes, so five levels are one too many.
  auto tooMany = JobParams(0, 2, 2, 5, 32);
  auto eightBits = JobParams(0, 2, 8, 2, 32);
  auto threeBits = JobParams(0, 2, 3, 2, 32);
  auto otherIndex = JobParams(0, 4, 1, 2, 32);
  auto doubleOneBit = JobParams(0, 2, 1, 2, 32, true);
  auto query = base;
  query.flags = dotrune::FLAG_QUERY;
  auto resolutions = base;
  resolutions.resolutionD = 720;
  auto negative = base;
  negative.maxPixels = -1;
  auto otherComponent = base;
  otherComponent.component = 9;  // no curve for it in the set
  const Case cases[] = {{"levels 0", levels0, ERR_INVALID},
                        {"levels 1", levels1, ERR_INVALID},
                        {"levels above capacity", tooMany, ERR_INVALID},
                        {"8-bit output", eightBits, ERR_INVALID},
                        {"3-bit output", threeBits, ERR_INVALID},
                        {"registry index 4", otherIndex, ERR_INVALID},
                        {"double width at 1 bit", doubleOneBit, ERR_INVALID},
                        {"query job", query, ERR_INVALID},
                        {"resolutionB != resolutionD", resolutions, ERR_INVALID},
                        {"negative maxPixels", negative, ERR_INVALID},
                        {"no tone curve", otherComponent, ERR_INVALID}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MethodInstance method(kTableDiffusion, c.params, Linear());
    EXPECT_EQ(method.Init(), c.status);
    // A refused Init leaves no state block behind for the caller to release.
    EXPECT_EQ(method.state().data, nullptr);
  }
  // Double width ignores levels, and any registry index reaches it.
  auto doubleWidth = JobParams(0, 2, 2, 0, 32, true);
  MethodInstance method(kTableDiffusion, doubleWidth, Linear());
  EXPECT_EQ(method.Init(), kOk);
}

}  // namespace
