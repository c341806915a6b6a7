// Error diffusion with per-level weights: set-up checks, the quantiser tables,
// and the six kernels against a plain per-pixel evaluation of the same rules.
#include "halftone/methods/leveldiffusion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "dotrune.h"
#include "halftone/methoddescriptor.h"
#include "halftone/methods/levelkernel.h"
#include "halftone/registry.h"
#include "halftone/tablecontainer.h"
#include "halftonetables.h"
#include "tests/halftone/halftonefixture.h"
#include "weightfixtures.h"

namespace {

using dotrune::MethodInitParams;
using dotrune::leveldiffusion::ErrorSlots;
using dotrune::leveldiffusion::LevelDiffusionState;
using weightfixtures::Bytes;
using weightfixtures::WeightSet;

// Bounds start plus count for the runs in this file. The error row is kMaxPixels + 4 = 74 slots,
// two spare at each end, because shares land up to two pixels outside a run.
constexpr int32_t kMaxPixels = 70;

// Everything a component's tables say, in plain form.
struct LevelTables {
  int32_t noiseWidth = 1;
  int32_t noiseHeight = 1;
  std::vector<int8_t> noise = {0};
  // The weights sum to 16, so the shift is 4 and curve values in sixteenths are used unscaled. All
  // of a pixel's error goes to the next pixel on the line.
  std::vector<WeightSet> sets = {{16, 0, 0, 0}};
  std::vector<uint8_t> map = std::vector<uint8_t>(256, 0);
  std::vector<int8_t> thresholds = std::vector<int8_t>(256, 0);
  // Empty by default. It must hold 256 entries before a LevelMethod or LevelReference is built
  // from the struct.
  std::vector<uint16_t> curve;  // sixteenths of a level
};

std::vector<uint16_t> IdentityCurve() {
  std::vector<uint16_t> curve(256);
  for (int32_t i = 0; i < 256; ++i) curve[i] = static_cast<uint16_t>(16 * i);
  return curve;
}

// The order noise, weights, thresholds is part of the format: the table checks below expect a
// refusal when noise stands in the weights' place.
Bytes ComponentTable(const LevelTables& t) {
  return dbwriter::ContainerBuilder("HTEDCOFTBL000")
      .Container(weightfixtures::NoiseContainer(t.noiseWidth, t.noiseHeight, t.noise))
      .Container(weightfixtures::WeightContainer(t.sets, t.map))
      .Container(weightfixtures::LevelThresholdContainer(t.thresholds))
      .Build();
}

// A started method instance; the containers are validated as the frame does.
class LevelMethod {
 public:
  // Only the curve is taken from the tables argument here. The component table comes separately as
  // bytes, so a test can pair a valid curve with a broken component table.
  LevelMethod(const LevelTables& tables, Bytes componentTable, int32_t outputBits, int32_t levels,
              bool doubleWidth = false, uint32_t flags = 0, int32_t lineWrap = 0)
      : component_(std::move(componentTable)) {
    // All four colours get the same curve, so the choice of component below does not change the
    // expected output.
    curveSet_ = dbwriter::ToneCurveSet({tables.curve, tables.curve, tables.curve, tables.curve});
    EXPECT_EQ(dotrune::ValidateContainer(curveSet_.data(), curveSet_.size()), 0);
    EXPECT_EQ(dotrune::ValidateContainer(component_.data(), component_.size()), 0);
    params_.component = 2;
    params_.methodIndex = 5;
    params_.resolutionA = 360;
    params_.resolutionB = 360;
    // Double width is not a parameter of its own; it is expressed by making resolutionC twice
    // resolutionA.
    params_.resolutionC = doubleWidth ? 720 : 360;
    params_.resolutionD = 360;
    params_.outputBits = outputBits;
    params_.levels = levels;
    params_.flags = flags;
    params_.maxPixels = kMaxPixels;
    params_.lineWrap = lineWrap;
    // These are raw pointers into the two member vectors. The vectors must not be resized after
    // this, and a copy of the object would still point at the original's bytes.
    params_.halftoneTable = curveSet_.data();
    params_.componentTable = component_.data();
    params_.halftoneTableSize = static_cast<uint32_t>(curveSet_.size());
    params_.componentTableSize = static_cast<uint32_t>(component_.size());
  }
  LevelMethod(const LevelTables& tables, int32_t outputBits, int32_t levels,
              bool doubleWidth = false, uint32_t flags = 0, int32_t lineWrap = 0)
      : LevelMethod(tables, ComponentTable(tables), outputBits, levels, doubleWidth, flags,
                    lineWrap) {}
  // Runs after a refused Init too, so release has to cope with a block whose data is null.
  ~LevelMethod() { (void)dotrune::kLevelWeightsDiffusion.release(&state_); }

  int32_t Init() { return dotrune::kLevelWeightsDiffusion.init(&params_, &state_); }
  int32_t Line(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart, int32_t line,
               int16_t srcStep = 1) {
    return dotrune::kLevelWeightsDiffusion.binarizeLine(src, dst, count, dstStart, line, srcStep,
                                                        &state_);
  }
  // Null until Init succeeds, and still null after a refusal. Callers check Init before they
  // dereference it.
  LevelDiffusionState* state() { return static_cast<LevelDiffusionState*>(state_.data); }
  MethodInitParams& params() { return params_; }
  // The component table's bytes, for tests that damage them in place.
  Bytes& table() { return component_; }

 private:
  Bytes curveSet_;
  Bytes component_;
  MethodInitParams params_{};
  common::MemBlock state_{};
};

// Plain evaluation of the method, pixel by pixel, from the table contents.
class LevelReference {
 public:
  // The shift is the smallest one with 2^shift at least the weight sum, taken from the first set
  // alone because all sets in a table must share one sum.
  LevelReference(const LevelTables& t, int32_t outputBits, int32_t levels, bool doubleWidth,
                 bool flagBit0, int32_t lineWrap, int32_t maxPixels = kMaxPixels)
      : t_(t),
        bits_(outputBits),
        levels_(levels),
        doubleWidth_(doubleWidth),
        flagBit0_(flagBit0),
        lineWrap_(lineWrap),
        slots_(static_cast<size_t>(maxPixels) + 4, 0) {
    const int32_t sum = t.sets[0][0] + t.sets[0][1] + t.sets[0][2] + t.sets[0][3];
    while ((1 << shift_) < sum) ++shift_;
    for (int32_t i = 0; i < 256; ++i) {
      // The entry is read as signed 16-bit, then moved from sixteenths to units of 2^-shift. For
      // 4080 (level 255), shift 8 gives 4080 × 16 = 65280 and shift 1 gives 4080 >> 3 = 510.
      // Multiplying instead of shifting left keeps negative entries well defined.
      const int32_t sixteenths = static_cast<int16_t>(t.curve[i]);
      curve_[i] = shift_ >= 4 ? sixteenths * (1 << (shift_ - 4)) : sixteenths >> (4 - shift_);
    }
  }

  int32_t shift() const { return shift_; }
  const std::vector<int16_t>& slots() const { return slots_; }

  // Walks the run once. slots_ brings in the shares left by the previous line and is refilled
  // behind the current pixel, while c carries error along the line and p1 and p2 collect the
  // shares for the next one. Source index 0 is the pixel at dstStart, whichever way the line runs.
  void Line(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t count, int32_t dstStart,
            int32_t line) {
    const bool keep = line == lastLine_ + 1 || lineWrap_ == -1 ||
                      (lineWrap_ != 0 && lastLine_ == lineWrap_ - 1 && line == 0);
    if (!keep) std::fill(slots_.begin(), slots_.end(), 0);
    // Recorded before the empty-run exit, so a line with no pixels still counts as a step and the
    // line after it keeps the errors.
    lastLine_ = line;
    if (count == 0) return;
    const int32_t d = line % 2 == 0 ? -1 : 1;
    const int32_t first = d > 0 ? dstStart : dstStart + count - 1;
    // The offset of 2 lets x run from -2 to maxPixels + 1 without leaving the row.
    auto slot = [&](int32_t x) -> int16_t& { return slots_[x + 2]; };
    // The initial carry comes from the slot just before the run on the entry side. The previous
    // line, running the other way over the same run, left its final carry in exactly that slot, so
    // the error turns the corner.
    int32_t c = slot(first - d), p1 = 0, p2 = 0, h1 = 0, h2 = 0;
    // Starting with the first pixel's own curve value makes its averaged level equal to its own
    // level.
    int32_t prev = curve_[src[(first - dstStart) * srcStep]];
    WeightSet w{};
    int32_t err = 0;
    for (int32_t n = 0; n < count; ++n) {
      const int32_t x = first + d * n;
      const int32_t in = src[(x - dstStart) * srcStep];
      const int32_t cv = curve_[in];
      // Adds up the previous line's share, the remainder from two pixels back, the carry from the
      // neighbour and the curve value. The slot is read before it is overwritten, because writes
      // trail two pixels behind.
      const int32_t acc = slot(x) + h2 + c + cv;
      h2 = h1;
      // Keeps the low bits that the shift below drops. With shift 4, acc = 2037 gives a = 127 and
      // remainder 5; for -3 it gives a = -1 and remainder 13, so a × 16 plus the remainder is
      // still acc. Remainders left at the end of the run are discarded.
      h1 = acc & ((1 << shift_) - 1);
      const int32_t a = acc >> shift_;
      // The level is the mean of this and the preceding pixel's curve values, hence the extra bit
      // of shift. With shift 4, bytes 100 and 103 on the identity curve give (1600 + 1648) >> 5 =
      // 101. The clamp keeps it a valid index into the map and thresholds.
      const int32_t level = std::clamp((prev + cv) >> (shift_ + 1), 0, 255);
      w = t_.sets[t_.map[level]];
      prev = cv;
      const int32_t row = line % t_.noiseHeight;
      // The noise tile is indexed by absolute x and line number, so the pattern does not move when
      // a run starts elsewhere.
      const int32_t t = t_.thresholds[level] + t_.noise[row * t_.noiseWidth + x % t_.noiseWidth];
      int32_t code = 0;
      int32_t value = 0;
      // White input skips the quantiser and keeps code 0 and value 0, so its whole accumulated
      // value becomes error. Elsewhere the mask wraps negatives: -5 becomes 1023 - 4 = 1019.
      if (in != 0) Quantise((a - t) & 1023, &code, &value);
      SetPixel(dst, x, code);
      // The error is measured from a, not from a - t: noise and threshold move the decision but
      // add no ink to the balance.
      err = a - value;
      // Once complete, a slot holds w1 of the pixel directly above it, w2 of the one after that
      // and w3 of the one two further on, in running order. The casts to 16 bits match the width
      // of the slots.
      slot(x - 2 * d) = static_cast<int16_t>(w[3] * err + p1);
      p1 = static_cast<int16_t>(w[2] * err + p2);
      p2 = static_cast<int16_t>(w[1] * err);
      c = static_cast<int16_t>(w[0] * err);
    }
    const int32_t last = first + d * (count - 1);
    // Closes the row as if the last pixel's error were repeated for two more pixels past the end.
    // Slot last then gets (w1 + w2 + w3) × err, since p2 already holds w1 × err, and the slot
    // beyond the run gets the carry for the next line.
    slot(last - d) = static_cast<int16_t>(w[3] * err + p1);
    slot(last) = static_cast<int16_t>((w[2] + w[3]) * err + p2);
    slot(last + d) = static_cast<int16_t>(c);
  }

 private:
  void Quantise(int32_t index, int32_t* code, int32_t* value) const {
    // Indices 640 to 1023 stand for -384 to -1, so 639 is the largest positive value the table can
    // tell apart.
    const int32_t v = index >= 640 ? index - 1024 : index;
    if (doubleWidth_) {
      // Code 2 = left dot, 3 = both.
      if (v < 64) {
        *code = 0, *value = 0;
      } else if (v < 128) {
        *code = flagBit0_ ? 0 : 2, *value = flagBit0_ ? 0 : 128;
      } else if (v < 192) {
        *code = 2, *value = flagBit0_ ? 255 : 128;
      } else {
        *code = flagBit0_ ? 2 : 3, *value = 255;
      }
      return;
    }
    // Level k lies between the bounds at 255 (2k − 1) / (2 (L − 1)) and the next.
    const int32_t l = levels_;
    // Rounds 255 (k - 1) / (2 (L - 1)) to the nearest integer. Even k give the bounds and odd k
    // the level values: for L = 4, point(2) = 258 / 6 = 43 is the first bound and point(3) = 513 /
    // 6 = 85 the value of level 1.
    auto point = [l](int32_t k) { return (255 * (k - 1) + l - 1) / (2 * (l - 1)); };
    int32_t k = 0;
    if (v >= 0) {
      // The level is the number of bounds that v has reached. Negative v skips this and stays at
      // level 0, whose value point(1) is 0.
      for (int32_t m = 1; m < l; ++m) k += v >= point(2 * m) ? 1 : 0;
    }
    *code = k;
    *value = point(2 * k + 1);
  }

  void SetPixel(uint8_t* dst, int32_t x, int32_t code) const {
    const int32_t perByte = 8 / bits_;
    // The leftmost pixel sits in the highest bits. At two bits per pixel, x = 1 gives 8 - 2 × 2 =
    // 4, so its code lands in bits 5 and 4; the neighbours' bits are preserved.
    const int32_t shift = 8 - bits_ * (x % perByte + 1);
    const int32_t mask = ((1 << bits_) - 1) << shift;
    dst[x / perByte] = static_cast<uint8_t>((dst[x / perByte] & ~mask) | (code << shift));
  }

  LevelTables t_;
  int32_t bits_;
  int32_t levels_;
  bool doubleWidth_;
  bool flagBit0_;
  int32_t lineWrap_;
  int32_t shift_ = 0;
  int32_t curve_[256] = {};
  std::vector<int16_t> slots_;
  int32_t lastLine_ = 0;
};

struct KernelCase {
  const char* name;
  int32_t outputBits;
  int32_t levels;
  bool doubleWidth;
  bool flagBit0;
  int32_t shift;  // the weight sets sum to 2^shift
};

// GoogleTest finds this overload by argument lookup and prints the case name in failures instead
// of the struct's raw bytes.
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

class LevelKernelTest : public testing::TestWithParam<KernelCase> {};

// Every kernel (depth × direction) and both scalings of the curve, over
// consecutive lines with random runs, noise, thresholds and weights per level;
// a gap in line numbers restarts the errors.
TEST_P(LevelKernelTest, MatchesPlainEvaluation) {
  const KernelCase& k = GetParam();
  // The seed is fixed for each case, so a failure repeats with the same tables and pixels.
  std::mt19937 rng(1234 + k.outputBits * 17 + k.levels + k.shift * 5 + (k.doubleWidth ? 99 : 0));
  LevelTables t;
  t.noiseWidth = 7;
  t.noiseHeight = 3;
  t.noise = weightfixtures::RandomBytes(rng, 21, -20, 20);
  t.sets.clear();
  for (int32_t i = 0; i < 5; ++i) t.sets.push_back(weightfixtures::RandomWeightSet(rng, k.shift));
  std::uniform_int_distribution<int32_t> setOf(0, 4);
  for (uint8_t& m : t.map) m = static_cast<uint8_t>(setOf(rng));
  t.thresholds = weightfixtures::RandomBytes(rng, 256, -30, 30);
  t.curve.clear();
  for (const int16_t p : weightfixtures::RandomCurve(rng, 4080)) {
    t.curve.push_back(static_cast<uint16_t>(p));
  }

  LevelMethod method(t, k.outputBits, k.levels, k.doubleWidth, k.flagBit0 ? 1u : 0u);
  ASSERT_EQ(method.Init(), 0);
  LevelReference reference(t, k.outputBits, k.levels, k.doubleWidth, k.flagBit0, 0);
  // Checked first, because a different shift would make every later dot and slot comparison differ
  // for one and the same reason.
  ASSERT_EQ(method.state()->shift, reference.shift());

  // The two bytes between samples are random as well, so a kernel that ignored the step would read
  // wrong input and show up.
  constexpr int32_t kStep = 3;
  std::uniform_int_distribution<int32_t> byte(0, 255);
  const int32_t lines[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11};
  for (const int32_t line : lines) {
    SCOPED_TRACE(testing::Message() << "line " << line);
    const int32_t start = std::uniform_int_distribution<int32_t>(0, kMaxPixels - 1)(rng);
    // May be 0, which covers empty runs; start + count stays within kMaxPixels.
    const int32_t count = std::uniform_int_distribution<int32_t>(0, kMaxPixels - start)(rng);
    std::vector<uint8_t> input(static_cast<size_t>(kMaxPixels * kStep));
    // About one byte in ten is forced to zero, so the white-pixel rule is exercised often.
    for (uint8_t& v : input) v = static_cast<uint8_t>(byte(rng) < 25 ? 0 : byte(rng));
    std::vector<uint8_t> fast(kMaxPixels);
    for (uint8_t& v : fast) v = static_cast<uint8_t>(byte(rng));
    // Both outputs start from the same random bytes, so a write outside the run appears as a
    // mismatch.
    std::vector<uint8_t> plain = fast;

    ASSERT_EQ(method.Line(input.data(), fast.data(), count, start, line, kStep), 0);
    reference.Line(input.data(), kStep, plain.data(), count, start, line);
    ASSERT_EQ(fast, plain) << "start " << start << " count " << count;
    // The whole row is compared, spare slots included. An error in a share is caught on the line
    // that made it, not later when it tips a dot.
    const std::vector<int16_t> slots(ErrorSlots(method.state()),
                                     ErrorSlots(method.state()) + kMaxPixels + 4);
    ASSERT_EQ(slots, reference.slots());
  }
}

// clang-format off
const KernelCase kKernelCases[] = {
    // name              bits levels double flag0 shift
    {"OneBitSum16",        1,   2,   false, false, 4},
    {"OneBitSum256",       1,   2,   false, false, 8},
    {"OneBitSum2",         1,   2,   false, false, 1},
    {"TwoBitThreeLevels",  2,   3,   false, false, 6},
    {"TwoBitFourLevels",   2,   4,   false, false, 5},
    {"FourBitSixteen",     4,  16,   false, false, 4},
    {"FourBitNine",        4,   9,   false, false, 7},
    {"DoubleWidthA",       2,   2,   true,  true,  4},
    {"DoubleWidthB",       2,   3,   true,  false, 6},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Kernels, LevelKernelTest, testing::ValuesIn(kKernelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One pixel of a one-bit, two-level component with identity curve, no noise
// and weights (16, 0, 0, 0): the value a is the input byte plus what the
// previous line left in the pixel's slot.
class LevelEdgeTest : public testing::Test {
 protected:
  LevelEdgeTest() { tables_.curve = IdentityCurve(); }
  // Export jobs never restart the errors, so each call sees the slots as set.
  static constexpr uint32_t kExport = 0x200;
  // Runs one pixel at x = 20 of line 0 (right to left) and returns its dot.
  int32_t Pixel(LevelMethod& method, uint8_t input, int16_t carried = 0) {
    // The carried value is in sixteenths, as the shift is 4. Set before the call, it is read as
    // the previous line's share for x = 20.
    ErrorSlots(method.state())[20 + 2] = carried;
    uint8_t line[16] = {};
    EXPECT_EQ(method.Line(&input, line, 1, 20, 1), 0);
    // Pixel 20 is in byte 20 / 8 = 2, at bit 7 - 20 % 8 = 3.
    return (line[2] >> 3) & 1;
  }
  int16_t Slot(LevelMethod& method, int32_t x) { return ErrorSlots(method.state())[x + 2]; }
  LevelTables tables_;
};

// With two levels the only bound is (255 + 1) / 2 = 128. Input 127 leaves its full 127 as error;
// input 128 prints a dot worth 255 and leaves 128 - 255 = -127.
TEST_F(LevelEdgeTest, TwoLevelsPrintFromHalfInk) {
  LevelMethod method(tables_, 1, 2, false, kExport);
  ASSERT_EQ(method.Init(), 0);
  // Left to right (line 1): the next pixel is x + 1 and receives w0 × err.
  EXPECT_EQ(Pixel(method, 127), 0);
  EXPECT_EQ(Slot(method, 21), 16 * 127);
  EXPECT_EQ(Pixel(method, 128), 1);
  EXPECT_EQ(Slot(method, 21), 16 * -127);
}

TEST_F(LevelEdgeTest, WhitePixelNeverPrintsButSpreadsItsError) {
  LevelMethod method(tables_, 1, 2, false, kExport);
  ASSERT_EQ(method.Init(), 0);
  // The carried 4800 makes a = 300, well past the bound of 128. Only the zero input byte holds the
  // dot back, and all 300 levels move on to the next pixel.
  EXPECT_EQ(Pixel(method, 0, 16 * 300), 0);
  EXPECT_EQ(Slot(method, 21), 16 * 300);
}

TEST_F(LevelEdgeTest, ThresholdOffsetRaisesTheDotLevel) {
  // A single pixel is averaged with itself, so its level equals its byte, and each of the two
  // inputs needs its own entry. 148 - 20 = 128 prints, 147 - 20 = 127 does not.
  tables_.thresholds[148] = 20;
  tables_.thresholds[147] = 20;
  LevelMethod method(tables_, 1, 2, false, kExport);
  ASSERT_EQ(method.Init(), 0);
  EXPECT_EQ(Pixel(method, 147), 0);
  EXPECT_EQ(Pixel(method, 148), 1);
}

TEST_F(LevelEdgeTest, BelowThresholdKeepsTheWholeValueAsError) {
  // a − t = 15 − 20 = −5 takes entry 1019: no dot, value 0.
  tables_.thresholds[15] = 20;
  LevelMethod method(tables_, 1, 2, false, kExport);
  ASSERT_EQ(method.Init(), 0);
  const auto& entry = method.state()->levelTable[1019];
  EXPECT_EQ(entry.pattern, 0);
  EXPECT_EQ(entry.value, 0);
  EXPECT_EQ(Pixel(method, 15), 0);
  // The error is the full 15, not the -5 used for the lookup.
  EXPECT_EQ(Slot(method, 21), 16 * 15);
}

TEST(LevelTables, UniformLevelsAndBounds) {
  dotrune::leveldiffusion::OutputEntry table[1024];
  // The pattern repeats the two-bit code over the whole byte, so level 1 (01) becomes 0x55 and
  // level 2 (10) becomes 0xAA. The expected rows sit on both sides of each bound and of the sign
  // change at 640.
  dotrune::leveldiffusion::BuildUniformLevelTable(table, 2, 4);
  // Levels 0, 85, 170, 255 with bounds 43, 128, 213; negative values print nothing.
  const struct {
    int32_t index;
    uint8_t pattern;
    int16_t value;
  } kExpected[] = {{0, 0x00, 0},     {42, 0x00, 0},    {43, 0x55, 85},   {127, 0x55, 85},
                   {128, 0xAA, 170}, {212, 0xAA, 170}, {213, 0xFF, 255}, {639, 0xFF, 255},
                   {640, 0x00, 0},   {1023, 0x00, 0}};
  for (const auto& e : kExpected) {
    SCOPED_TRACE(e.index);
    EXPECT_EQ(table[e.index].pattern, e.pattern);
    EXPECT_EQ(table[e.index].value, e.value);
  }
}

TEST(LevelSetUp, WeightSum256ScalesTheCurveBySixteen) {
  LevelTables t;
  t.curve = IdentityCurve();
  t.sets = {{128, 64, 32, 32}};
  LevelMethod method(t, 1, 2);
  ASSERT_EQ(method.Init(), 0);
  EXPECT_EQ(method.state()->shift, 8);
  EXPECT_EQ(method.state()->fracMask, 255);
  // 65280 does not fit a signed 16-bit value, so the scaled curve needs wider entries than the
  // slots.
  EXPECT_EQ(method.state()->toneCurve[255], 4080 * 16);
}

TEST(LevelSetUp, EvenLinesRunRightToLeft) {
  LevelTables t;
  t.curve = IdentityCurve();
  LevelMethod method(t, 1, 2);
  ASSERT_EQ(method.Init(), 0);
  EXPECT_EQ(method.state()->kernelRightToLeft, dotrune::leveldiffusion::SelectLevelKernel(1, true));
  // Line 6 right to left: the carried share lands left of the run.
  const uint8_t input[2] = {100, 100};
  uint8_t out[8] = {};
  ASSERT_EQ(method.Line(input, out, 2, 10, 6), 0);
  // Pixel 11 comes first: 100 prints nothing and passes on 100. Pixel 10 then has 200, prints a
  // dot worth 255 and leaves -55, that is -880 in the slot at x = 9.
  EXPECT_EQ(ErrorSlots(method.state())[9 + 2], 16 * 200 - 16 * 255);
  ASSERT_EQ(method.Line(input, out, 2, 10, 7), 0);
  EXPECT_NE(ErrorSlots(method.state())[12 + 2], 0);
}

// The highest line number a band call may pass has no successor: the line
// after it restarts the error row like any other jump.
TEST(LevelSetUp, LastLineNumberRestartsTheRow) {
  LevelTables t;
  t.curve = IdentityCurve();
  LevelMethod method(t, 1, 2);
  ASSERT_EQ(method.Init(), 0);
  const uint8_t input[2] = {100, 100};
  uint8_t out[8] = {};
  ASSERT_EQ(method.Line(input, out, 2, 10, INT32_MAX), 0);
  // Slot 40 belongs to x = 38, far from the run at 10 and 11, so a zero there afterwards can only
  // come from clearing the row.
  ErrorSlots(method.state())[40] = 123;
  ASSERT_EQ(method.Line(input, out, 2, 10, INT32_MAX), 0);
  EXPECT_EQ(ErrorSlots(method.state())[40], 0);
}

struct InitCase {
  const char* name;
  int32_t outputBits;
  int32_t levels;
  bool doubleWidth;
  uint32_t flags;
  int32_t expected;
};

// Component settings the method refuses or accepts, with valid tables.
TEST(LevelSetUp, ComponentSettings) {
  // clang-format off
  const InitCase kCases[] = {
      // name                    bits levels double flags  expected
      {"TwoLevels",               1,   2,   false, 0,      0},
      {"OneLevel",                1,   1,   false, 0,      -128},
      {"NoLevels",                2,   0,   false, 0,      -128},
      {"TooManyLevels",           2,   5,   false, 0,      -128},
      {"EightBitsHasNoKernel",    8,   2,   false, 0,      -128},
      {"DoubleWidthNeedsTwoBits", 1,   2,   true,  0,      -128},
      {"DoubleWidthIgnoresLevels",2,   1,   true,  0,      0},
      {"QueryJob",                1,   2,   false, 0x100,  -128},
      {"ExportJob",               1,   2,   false, 0x200,  0},
  };
  // clang-format on
  LevelTables t;
  t.curve = IdentityCurve();
  // Two bits hold four codes, so five levels are refused. In double width the quantiser has fixed
  // steps, so the level count does not matter.
  for (const InitCase& c : kCases) {
    SCOPED_TRACE(c.name);
    LevelMethod method(t, c.outputBits, c.levels, c.doubleWidth, c.flags);
    EXPECT_EQ(method.Init(), c.expected);
    if (c.expected != 0) {
      // The destructor hands this block to release in any case, so a refused Init must not leave a
      // half-built state behind.
      EXPECT_EQ(method.state(), nullptr);
    }
  }
}

// Broken component tables: each is refused with ERR_INVALID and leaves no state.
TEST(LevelSetUp, ComponentTableChecks) {
  LevelTables good;
  good.curve = IdentityCurve();
  struct TableCase {
    const char* name;
    Bytes table;
  };
  const auto table = [](const Bytes& noise, const Bytes& weights, const Bytes& thresholds) {
    return dbwriter::ContainerBuilder("HTEDCOFTBL000")
        .Container(noise)
        .Container(weights)
        .Container(thresholds)
        .Build();
  };
  const Bytes noise = weightfixtures::NoiseContainer(1, 1, {0});
  const Bytes weights = weightfixtures::SingleWeightContainer({8, 4, 2, 2});
  const Bytes thresholds = weightfixtures::LevelThresholdContainer(std::vector<int8_t>(256, 0));
  std::vector<uint8_t> badMap(256, 0);
  // Sends level 77 to set 1. That is in range for the two-set UnequalSums case, leaving the sums
  // 16 and 32 as its only fault, but past the end for the one-set MapPastLastSet case.
  badMap[77] = 1;
  // Each entry breaks one rule. A sum of 12 is not a power of two, while 255 + 255 + 1 + 1 = 512
  // is one but exceeds 256, the largest sum accepted in these tests.
  const TableCase kCases[] = {
      {"WrongName", dbwriter::ContainerBuilder("HTEDCOFTBL001")
                        .Container(noise)
                        .Container(weights)
                        .Container(thresholds)
                        .Build()},
      {"ThreeItems",
       dbwriter::ContainerBuilder("HTEDCOFTBL000").Container(noise).Container(weights).Build()},
      {"EmptyNoise", table(weightfixtures::NoiseContainer(0, 4, {}), weights, thresholds)},
      {"WideNoise", table(weightfixtures::WideNoiseContainer(1, 1, {0}), weights, thresholds)},
      {"NoiseCountMismatch",
       table(weightfixtures::NoiseContainer(2, 2, {0, 0, 0}), weights, thresholds)},
      {"WeightSum12",
       table(noise, weightfixtures::SingleWeightContainer({6, 3, 2, 1}), thresholds)},
      {"WeightSum512",
       table(noise,
             weightfixtures::WeightContainer({{255, 255, 1, 1}}, std::vector<uint8_t>(256, 0)),
             thresholds)},
      {"UnequalSums",
       table(noise, weightfixtures::WeightContainer({{8, 4, 2, 2}, {8, 8, 8, 8}}, badMap),
             thresholds)},
      {"MapPastLastSet",
       table(noise, weightfixtures::WeightContainer({{8, 4, 2, 2}}, badMap), thresholds)},
      {"ShortThresholds",
       table(noise, weights, weightfixtures::LevelThresholdContainer(std::vector<int8_t>(255, 0)))},
      {"NoiseWhereWeightsGo", table(noise, noise, thresholds)},
  };
  for (const TableCase& c : kCases) {
    SCOPED_TRACE(c.name);
    LevelMethod method(good, c.table, 1, 2);
    EXPECT_EQ(method.Init(), -128);
    EXPECT_EQ(method.state(), nullptr);
  }
  LevelMethod noTable(good, 1, 2);
  // Only the pointer is cleared; the recorded size stays non-zero, so Init has to test the pointer
  // itself.
  noTable.params().componentTable = nullptr;
  EXPECT_EQ(noTable.Init(), -128);
}

// Component tables damaged at random that still pass the container checks
// are either refused or run; under the sanitizers none reads outside them.
TEST(LevelSetUp, DamagedTablesStayInside) {
  std::mt19937 rng(99);
  LevelTables t;
  t.curve = IdentityCurve();
  t.noiseWidth = 3;
  t.noiseHeight = 2;
  t.noise = {1, -2, 3, -4, 5, -6};
  int32_t ran = 0;
  for (int32_t round = 0; round < 400; ++round) {
    LevelMethod method(t, 1, 2);
    Bytes& bytes = method.table();
    for (int32_t k = 0; k < 1 + round % 3; ++k) {
      // Flips one to three bits per round and leaves the first 16 bytes alone, so the damage falls
      // behind the start of the outer container.
      const size_t at = 16 + rng() % (bytes.size() - 16);
      bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1u << (rng() % 8)));
    }
    // The constructor validated the bytes before the damage, so the check is repeated here. Tables
    // that fail it are skipped, as the method expects validated containers.
    if (dotrune::ValidateContainer(bytes.data(), bytes.size()) != 0) continue;
    if (method.Init() != 0) {
      EXPECT_EQ(method.state(), nullptr);
      continue;
    }
    // The output has 70 / 8 + 1 = 9 bytes, just enough for 70 one-bit pixels, so a write past the
    // line leaves the buffer.
    std::vector<uint8_t> in(kMaxPixels), out(kMaxPixels / 8 + 1);
    for (uint8_t& v : in) v = static_cast<uint8_t>(rng());
    EXPECT_EQ(method.Line(in.data(), out.data(), kMaxPixels, 0, 1), 0);
    ++ran;
  }
  // Most single-bit damage lands in data the checks accept.
  EXPECT_GT(ran, 50);
}

TEST(LevelSetUp, BandCallWithoutStateIsRefused) {
  common::MemBlock empty{};
  uint8_t in = 1;
  uint8_t out = 0;
  EXPECT_EQ(dotrune::kLevelWeightsDiffusion.binarizeLine(&in, &out, 1, 0, 0, 1, &empty), -128);
  // Both method codes must resolve to this same descriptor object, which the export test below
  // relies on.
  EXPECT_EQ(dotrune::MethodAt(dotrune::MethodIndexFromCode(7)), &dotrune::kLevelWeightsDiffusion);
  EXPECT_EQ(dotrune::MethodAt(dotrune::MethodIndexFromCode(305)), &dotrune::kLevelWeightsDiffusion);
}

// Method codes 7 and 305 through HT2Init and HT2Binary on CMYK pixels:
// component 3 is halftoned equal to the plain evaluation, line after line,
// with edges cleared by the frame.
class LevelJobThroughExports : public testing::TestWithParam<uint32_t> {};

TEST_P(LevelJobThroughExports, BinaryMatchesPlainEvaluation) {
  std::mt19937 rng(8);
  LevelTables t;
  t.curve = IdentityCurve();  // the job's tone-curve set is linear
  t.noiseWidth = 5;
  t.noiseHeight = 4;
  t.noise = weightfixtures::RandomBytes(rng, 20, -25, 25);
  t.sets = {weightfixtures::RandomWeightSet(rng, 6), weightfixtures::RandomWeightSet(rng, 6)};
  // Both sets sum to 64, as one table requires, and the switch at level 100 makes random pixels
  // use the two of them.
  for (int32_t level = 0; level < 256; ++level) t.map[level] = level < 100 ? 0 : 1;
  t.thresholds = weightfixtures::RandomBytes(rng, 256, -15, 15);

  halftonetest::HalftoneJob job;
  job.components[3].outputBits = 2;
  job.components[3].levels = 4;
  job.components[3].methodCode = GetParam();
  // The id ties the component to the table added under the same number below.
  job.components[3].tableId = 400;
  job.tables.emplace_back(400, ComponentTable(t));
  job.Write();
  HalftoneHandle* handle = nullptr;
  ASSERT_EQ(HT2Open(&handle), 0);
  ASSERT_EQ(HT2Init(&job.settings, handle), 2 * 256 + 1);

  // The row is sized from the job's own line limit, since these pixels reach x = 128, beyond
  // kMaxPixels.
  LevelReference reference(t, 2, 4, false, false, 0, job.settings.maxLinePixels);
  constexpr int32_t kWidth = 120;
  for (int32_t line = 0; line < 6; ++line) {
    SCOPED_TRACE(line);
    std::vector<uint8_t> cmyk(kWidth * 4);
    for (uint8_t& v : cmyk) v = static_cast<uint8_t>(rng());
    // A fixed fill in both buffers makes the final comparison cover the bytes outside the run as
    // well.
    std::vector<uint8_t> out(64, 0x3C);
    std::vector<uint8_t> plain = out;
    // Pixels 9 … 128 of the line, the first 3 and last 2 cleared.
    ASSERT_EQ(HT2Binary(cmyk.data(), out.data(), 13, 3, kWidth, 3, 2, 9, 0, 0,
                        static_cast<uint32_t>(line), handle),
              0);
    // Cleared pixels take no part in the diffusion: the plain run skips 3 pixels of 4 bytes,
    // starts at 9 + 3 = 12 and covers 115 pixels, up to x = 126. The extra + 3 selects the fourth
    // byte of each pixel, component 3.
    reference.Line(cmyk.data() + 3 + 3 * 4, 4, plain.data(), kWidth - 5, 12, line);
    for (const int32_t x : {9, 10, 11, 127, 128}) {
      // Clears the two bits of one pixel; for x = 9 the mask is 0xC0 >> 2 = 0x30 in byte 2.
      plain[x / 4] = static_cast<uint8_t>(plain[x / 4] & ~(0xC0 >> (2 * (x % 4))));
    }
    ASSERT_EQ(out, plain);
  }
  HT2Close(handle);
}

INSTANTIATE_TEST_SUITE_P(MethodCodes, LevelJobThroughExports, testing::Values(7u, 305u));

}  // namespace
