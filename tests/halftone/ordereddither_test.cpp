// Ordered dither: the inverse tone table, matrix conversion and translation,
// the three kernels against a direct threshold comparison, the export image
// and the init refusals.
#include "halftone/methods/ordereddither.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/byteorder.h"
#include "halftone/registry.h"
#include "halftone/tablecontainer.h"
#include "halftonetables.h"
#include "tests/halftone/halftonefixture.h"

namespace {

using common::ERR_INVALID;
using common::ERR_SKIP_COMPONENT;
using common::kOk;

// One ordered-dither component started directly through its descriptor.
class Dither {
 public:
  // The parameters hold plain pointers into curves_ and matrix_, so the object owns both vectors
  // for as long as the state may be used. A copy of the object would still point at the first
  // one's data and share its state.
  explicit Dither(std::vector<uint8_t> matrix, uint32_t flags = 0, int32_t outputBits = 1)
      : curves_(halftonetest::LinearCurveSet(4)), matrix_(std::move(matrix)) {
    EXPECT_EQ(dotrune::ValidateContainer(curves_.data(), curves_.size()), kOk);
    if (!matrix_.empty()) {
      EXPECT_EQ(dotrune::ValidateContainer(matrix_.data(), matrix_.size()), kOk);
    }
    params.component = 1;
    // Four equal resolutions mean single width; DoubleWidth changes C to make a pixel two dots
    // wide.
    params.resolutionA = params.resolutionB = params.resolutionC = params.resolutionD = 360;
    params.outputBits = outputBits;
    params.levels = 2;
    params.flags = flags;
    params.maxPixels = 1000;
    params.halftoneTable = curves_.data();
    params.halftoneTableSize = static_cast<uint32_t>(curves_.size());
    // An empty vector stands for a component without a table and is passed as a null pointer.
    params.componentTable = matrix_.empty() ? nullptr : matrix_.data();
    params.componentTableSize = static_cast<uint32_t>(matrix_.size());
  }
  // Runs after a refused Init as well, when state.data is null.
  ~Dither() { (void)dotrune::kOrderedDither.release(&state); }
  // Must come before Init, which reads the resolutions.
  void DoubleWidth() { params.resolutionC = 720; }
  common::Status Init() { return dotrune::kOrderedDither.init(&params, &state); }
  // Pixel i of the run is read from src[i * step] and written at position dstStart + i; dst points
  // at the start of the line, not of the run.
  common::Status Run(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                     int32_t line, int16_t step) {
    return dotrune::kOrderedDither.binarizeLine(src, dst, count, dstStart, line, step, &state);
  }

  dotrune::MethodInitParams params{};
  common::MemBlock state{};

 private:
  std::vector<uint8_t> curves_;
  std::vector<uint8_t> matrix_;
};

std::vector<uint8_t> Matrix(const std::vector<uint16_t>& t, uint32_t encoding = 0) {
  return dbwriter::DitherMatrixContainer(8, 8, 1, t, encoding);
}

// Through the linear curve a normalised threshold t becomes level t / 16.
int Level(int t) { return t / 16 < 255 ? t / 16 : 255; }

TEST(InverseTone, LinearAndFlatCurves) {
  int16_t curve[256];
  uint16_t table[4096];
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<int16_t>(16 * i);
  // table[j] becomes the last index whose curve value is not above j: 2040 gives 127 because 16 *
  // 127 = 2032 and 16 * 128 = 2048. Values past the curve's top of 4080 stay at 255.
  dotrune::BuildInverseTone(curve, table);
  for (int j : {0, 15, 16, 2040, 4079}) EXPECT_EQ(table[j], j / 16) << j;
  EXPECT_EQ(table[4095], 255);

  // The curve now runs 0, 48, 48, 48, 64, so nothing between 1 and 47 moves the index off 0, and
  // 48 goes to the last of the three equal entries.
  curve[1] = curve[2] = curve[3] = 48;
  dotrune::BuildInverseTone(curve, table);
  EXPECT_EQ(table[47], 0);
  EXPECT_EQ(table[48], 3);  // the flat stretch is jumped in one step
  EXPECT_EQ(table[63], 3);
  EXPECT_EQ(table[64], 4);
}

TEST(OrderedDither, Threshold2040IsLevel127) {
  Dither d(Matrix(std::vector<uint16_t>(64, 2040)));
  ASSERT_EQ(d.Init(), kOk);
  // A dot is set where the level is strictly below the input: 127 < 128 prints, 127 < 127 does
  // not, which leaves 1000 0000.
  const uint8_t src[2] = {128, 127};
  uint8_t dst = 0;
  ASSERT_EQ(d.Run(src, &dst, 2, 0, 0, 1), kOk);
  EXPECT_EQ(dst, 0x80);
}

TEST(OrderedDither, KernelAKeepsBitsOutsideTheRun) {
  Dither d(Matrix(halftonetest::SampleThresholds()));
  ASSERT_EQ(d.Init(), kOk);
  // Row 1 of the sample matrix is levels 32 ... 60 in steps of 4.
  const uint8_t src[6] = {53, 52, 255, 0, 37, 36};  // pixels 5, 6, 7, 8, 9, 10
  // Ones in the first byte and zeros in the second show a stray write on either side of the run.
  uint8_t dst[2] = {0xFF, 0x00};
  ASSERT_EQ(d.Run(src, dst, 6, 5, 9, 1), kOk);
  // Pixel 5 (threshold 52) set, 6 (56) clear, 7 (60) set; 8 (32) clear,
  // 9 (36) set, 10 (40) clear.
  EXPECT_EQ(dst[0], 0xFD);  // 11111 101
  EXPECT_EQ(dst[1], 0x40);  // 010 00000
  uint8_t untouched[2] = {0x12, 0x34};
  ASSERT_EQ(d.Run(src, untouched, 0, 5, 9, 1), kOk);
  EXPECT_EQ(untouched[0], 0x12);
  EXPECT_EQ(untouched[1], 0x34);
}

struct KernelCase {
  const char* name;
  uint32_t flags;  // selector and bit 0
  bool doubleWidth;
  int32_t outputBits;
};

// The dot pair (or single dot) pixel x of `line` gets from matrix `t`
// (normalised thresholds in sixteenths), as the kernels should compute it.
uint32_t ReferenceCode(const KernelCase& k, const std::vector<int>& t, int line, int x, int v) {
  const int r = line % 8;
  const int c = x % 8;
  const int cell = t[r * 8 + c];
  // Bits 16 to 19 of the flags select how a double-width pair splits its threshold.
  const uint32_t selector = (k.flags >> 16) & 0xF;
  if (!k.doubleWidth) return Level(cell) < v ? 1 : 0;
  // With bit 0 set the threshold is not split, and the pair is either 10 or 00: the right dot
  // stays clear.
  if ((k.flags & 1) != 0) return Level(cell) < v ? 2 : 0;
  // One stored value serves two dots. Its half covers the lower part of the scale and the half
  // plus 2032 the upper: 3000 gives 1500 and 3532. Selector 1 puts the lower threshold on the left
  // dot, the other selector on the right, so that dot is the first to print as the input grows.
  const int left = selector == 1 ? cell / 2 : cell / 2 + 2032;
  const int right = selector == 1 ? cell / 2 + 2032 : cell / 2;
  return (Level(left) < v ? 2u : 0u) | (Level(right) < v ? 1u : 0u);
}

TEST(OrderedDither, KernelsMatchDirectThresholdComparison) {
  const KernelCase cases[] = {
      {"A: single width", 0, false, 1},
      {"B: selector 1", 1u << 16, true, 2},
      {"B: selector 2", 2u << 16, true, 2},
      {"C: left dot only", 1u, true, 2},
  };
  // A fixed seed, so a failing trial can be repeated.
  std::mt19937 random(3);
  std::vector<uint16_t> stored(64);
  // 0 to 4080 inclusive, the accepted range of a threshold.
  for (auto& s : stored) s = static_cast<uint16_t>(random() % 4081);
  std::vector<int> thresholds(stored.begin(), stored.end());
  for (const KernelCase& k : cases) {
    SCOPED_TRACE(k.name);
    Dither d(Matrix(stored), k.flags, k.outputBits);
    if (k.doubleWidth) d.DoubleWidth();
    ASSERT_EQ(d.Init(), kOk);
    for (int trial = 0; trial < 200; ++trial) {
      // The last pixel is at most 39 + 59 - 1 = 97; with two bits per pixel that ends in byte 24,
      // inside the 32-byte line.
      const int start = static_cast<int>(random() % 40);
      const int count = static_cast<int>(random() % 60);
      const int line = static_cast<int>(random() % 100);
      const int16_t step = static_cast<int16_t>(1 + random() % 4);
      // The extra byte keeps the vector non-empty when the run has no pixels.
      std::vector<uint8_t> src(static_cast<size_t>(count) * step + 1);
      for (auto& b : src) b = static_cast<uint8_t>(random());
      std::vector<uint8_t> dst(32);
      for (auto& b : dst) b = static_cast<uint8_t>(random());
      std::vector<uint8_t> expected = dst;
      const int bits = k.outputBits;
      for (int x = start; x < start + count; ++x) {
        // The input index counts from the start of the run, while the matrix column follows x
        // itself.
        const uint32_t code = ReferenceCode(k, thresholds, line, x, src[(x - start) * step]);
        for (int b = 0; b < bits; ++b) {
          // Bits are numbered from the top of byte 0, and the code's high bit, the left dot, goes
          // first: pixel 5 at two bits takes bits 10 and 11, masks 0x20 and 0x10 of byte 1.
          const int bit = x * bits + b;
          const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
          const bool on = (code >> (bits - 1 - b)) & 1;
          expected[bit / 8] =
              static_cast<uint8_t>(on ? expected[bit / 8] | mask : expected[bit / 8] & ~mask);
        }
      }
      ASSERT_EQ(d.Run(src.data(), dst.data(), count, start, line, step), kOk);
      // The whole line is compared, so a changed bit before or after the run fails as well.
      ASSERT_EQ(dst, expected) << "start " << start << ", count " << count;
    }
  }
}

// The line `dst` becomes when pixels start … start + count − 1 of `line` are
// dithered from `src` (one byte every `step`), by the direct comparison.
std::vector<uint8_t> ReferenceLine(const KernelCase& k, const std::vector<int>& t,
                                   std::vector<uint8_t> dst, const std::vector<uint8_t>& src,
                                   int start, int count, int line, int step) {
  // dst was taken by value: the caller's line stays as it was and can still be given to the kernel
  // after the expected line has been made.
  const int bits = k.outputBits;
  for (int x = start; x < start + count; ++x) {
    const uint32_t code =
        ReferenceCode(k, t, line, x, src[static_cast<size_t>((x - start) * step)]);
    for (int b = 0; b < bits; ++b) {
      const int bit = x * bits + b;
      const auto mask = static_cast<uint8_t>(0x80 >> (bit % 8));
      uint8_t& byte = dst[static_cast<size_t>(bit / 8)];
      byte = static_cast<uint8_t>(((code >> (bits - 1 - b)) & 1) != 0 ? byte | mask : byte & ~mask);
    }
  }
  return dst;
}

// Long runs reach the vector blocks; every instruction set of the build gives
// the reference bits, for every kernel, input step and run alignment.
TEST(OrderedDither, EveryKernelSetMatchesTheReferenceOnLongRuns) {
  const KernelCase cases[] = {
      {"A: single width", 0, false, 1},
      {"B: selector 1", 1u << 16, true, 2},
      {"B: selector 2", 2u << 16, true, 2},
      {"C: left dot only", 1u, true, 2},
  };
  std::vector<dotrune::KernelSet> sets = {dotrune::KernelSet::kPlain};
  // In a build whose best set is the plain one, adding it would only run the same kernels twice.
  if (dotrune::kBestKernelSet != dotrune::KernelSet::kPlain)
    sets.push_back(dotrune::kBestKernelSet);
  std::mt19937 random(11);
  std::vector<uint16_t> stored(64);
  for (auto& s : stored) s = static_cast<uint16_t>(random() % 4081);
  const std::vector<int> thresholds(stored.begin(), stored.end());
  for (const KernelCase& k : cases) {
    for (const dotrune::KernelSet set : sets) {
      SCOPED_TRACE(std::string(k.name) +
                   (set == dotrune::KernelSet::kPlain ? ", plain" : ", vector"));
      Dither d(Matrix(stored), k.flags, k.outputBits);
      if (k.doubleWidth) d.DoubleWidth();
      ASSERT_EQ(d.Init(), kOk);
      // The switch acts on a finished state, so it follows Init. The matrix and the flags stay the
      // same, and the sets must agree bit for bit.
      ASSERT_EQ(dotrune::UseDitherKernelSet(&d.state, set), kOk);
      for (int trial = 0; trial < 60; ++trial) {
        // The longest run ends at pixel 69 + 399 = 468; at two bits that is 936 bits or 117 bytes,
        // within the 128-byte line and the 1000 pixels of the parameters.
        const int start = static_cast<int>(random() % 70);
        const int count = static_cast<int>(random() % 400);
        const int line = static_cast<int>(random() % 100);
        const int step = 1 + static_cast<int>(random() % 7);
        // Exactly the bytes of the run, so that a read past it is caught by
        // the sanitizers.
        std::vector<uint8_t> src(static_cast<size_t>(count > 0 ? (count - 1) * step + 1 : 0));
        for (auto& b : src) b = static_cast<uint8_t>(random());
        std::vector<uint8_t> dst(128);
        for (auto& b : dst) b = static_cast<uint8_t>(random());
        // Made from dst before Run changes it, so both sides start from the same background.
        const std::vector<uint8_t> expected =
            ReferenceLine(k, thresholds, dst, src, start, count, line, step);
        ASSERT_EQ(d.Run(src.data(), dst.data(), count, start, line, static_cast<int16_t>(step)),
                  kOk);
        ASSERT_EQ(dst, expected) << "start " << start << ", count " << count << ", step " << step;
      }
    }
  }
  // An export state has no kernel to switch.
  Dither exportOnly(Matrix(stored), dotrune::FLAG_EXPORT);
  // On the export path Init returns the size of the image, a positive number, instead of kOk.
  ASSERT_GT(exportOnly.Init(), 0);
  EXPECT_EQ(dotrune::UseDitherKernelSet(&exportOnly.state, dotrune::KernelSet::kPlain),
            ERR_INVALID);
}

TEST(OrderedDither, SplitOfAnOffsetEncodedMatrix) {
  // Stored 3016 is 3000 encoded; the pair becomes (1508, 3540) after
  // normalisation, levels 94 and 221.
  Dither d(Matrix(std::vector<uint16_t>(64, 3016), 0x80000000u), 1u << 16, 2);
  d.DoubleWidth();
  ASSERT_EQ(d.Init(), kOk);
  // The halves are taken from the stored 3016. Halves of 3000 would be 1500 and 3532, levels 93
  // and 220, and then 94 would already print a dot and 221 two; these inputs tell the two cases
  // apart.
  const uint8_t src[4] = {94, 95, 221, 222};
  uint8_t dst = 0;
  ASSERT_EQ(d.Run(src, &dst, 4, 0, 0, 1), kOk);
  EXPECT_EQ(dst, 0x2B);  // 00 10 10 11
}

TEST(OrderedDither, ExportImageIsTranslatedAndInvertedByMode) {
  struct Case {
    const char* what;
    uint32_t flags;
    bool inverted;
  };
  const Case cases[] = {
      {"query job", dotrune::FLAG_QUERY, true},
      {"export job", dotrune::FLAG_EXPORT, false},
      {"export job, inverted", dotrune::FLAG_EXPORT | dotrune::FLAG_INVERT, true},
  };
  const std::vector<uint16_t> t = halftonetest::SampleThresholds();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint16_t> encoded = t;
    // In this encoding a threshold of 2048 or more is stored 16 higher, so 2048 is written as 2064
    // while 2040 stays as it is.
    for (auto& v : encoded) v = static_cast<uint16_t>(v >= 2048 ? v + 16 : v);
    Dither d(Matrix(encoded, 0x80000000u), c.flags);
    const common::Status size = d.Init();
    // The returned size is what the image buffer needs, and it is passed on to exportState.
    ASSERT_EQ(size, 224);
    std::vector<uint8_t> image(static_cast<size_t>(size));
    ASSERT_EQ(dotrune::kOrderedDither.exportState(image.data(), 224, &d.state), kOk);
    ASSERT_TRUE(dotrune::ContainerIsNamed(image.data(), "HTDTM000"));
    // Item 7 of the image holds the 64 levels.
    dotrune::TableItem plane;
    ASSERT_TRUE(dotrune::ReadItem(image.data(), 7, &plane));
    for (uint32_t i = 0; i < 64; ++i) {
      // Taken from the thresholds before encoding, so the image is right only if the offset was
      // removed first. An inverted job stores 255 minus the level: 32 becomes 223.
      const int level = Level(t[i]);
      EXPECT_EQ(dotrune::ArrayElementU16(plane, i), c.inverted ? 255 - level : level) << i;
    }
    // Starts at a value the image does not use; the 0 read back says that the exported entries
    // carry no offset.
    int32_t encoding = -1;
    ASSERT_TRUE(dotrune::ItemInt(image.data(), 4, &encoding));
    EXPECT_EQ(encoding, 0);
  }
}

TEST(OrderedDither, DamagedMatricesAreRefusedOrUsedSafely) {
  const std::vector<uint8_t> good = Matrix(halftonetest::SampleThresholds());
  std::mt19937 random(23);
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<uint8_t> bytes = good;
    for (int e = 0; e < 3; ++e) {
      // Aim at the header and item table, where a damaged word misleads readers.
      const size_t at = random() % 96;
      // Half of the replacements are small numbers below 16, the other half any byte.
      bytes[at] = static_cast<uint8_t>(random() % 2 == 0 ? random() : random() % 16);
    }
    // Damage that the container check already finds is not passed on to the method; the trial is
    // dropped.
    if (dotrune::ValidateContainer(bytes.data(), bytes.size()) != kOk) continue;
    const uint32_t flags = trial % 3 == 0 ? dotrune::FLAG_EXPORT : 0;
    // Built without a matrix, because the constructor would expect a good one. The parameters are
    // then pointed at the damaged bytes, which are declared before d and so outlive it.
    Dither d({}, flags);
    d.params.componentTable = bytes.data();
    d.params.componentTableSize = static_cast<uint32_t>(bytes.size());
    const common::Status status = d.Init();
    if (status == kOk) {
      // 16 pixels from pixel 3 end at bit 18, within the four output bytes. The trial number
      // serves as the line, so the matrix rows take turns.
      uint8_t src[16] = {};
      uint8_t dst[4] = {};
      EXPECT_EQ(d.Run(src, dst, 16, 3, trial, 1), kOk);
    } else if (status > 0) {
      std::vector<uint8_t> image(static_cast<size_t>(status));
      EXPECT_EQ(dotrune::kOrderedDither.exportState(image.data(), static_cast<uint32_t>(status),
                                                    &d.state),
                kOk);
    } else {
      // A refused Init must leave nothing allocated in the state.
      EXPECT_EQ(d.state.data, nullptr);
    }
  }
}

TEST(OrderedDither, InitRefusals) {
  const std::vector<uint8_t> good = Matrix(halftonetest::SampleThresholds());
  std::vector<uint8_t> wide =
      dbwriter::DitherMatrixContainer(7, 8, 1, halftonetest::SampleThresholds());
  std::vector<uint8_t> range = dbwriter::DitherMatrixContainer(8, 8, 1, {}, 0, 0, 4095);
  // 4096 is beyond the accepted range, and 0xFFFF below is -1 when read as a signed 16-bit entry.
  std::vector<uint16_t> big = halftonetest::SampleThresholds();
  big[5] = 4096;
  std::vector<uint16_t> negative = halftonetest::SampleThresholds();
  negative[9] = 0xFFFF;
  struct Case {
    const char* what;
    std::vector<uint8_t> matrix;
    uint32_t flags;
    int32_t outputBits;
    bool doubleWidth;
    common::Status status;
  };
  // The width cases show which combinations belong together: single width takes one output bit and
  // selector 0; double width takes two bits and either bit 0 without a selector, or selector 1 or
  // 2 without bit 0. A missing table is an error when printing, but merely skips the component on
  // export.
  const Case cases[] = {
      {"print path without a table", {}, 0, 1, false, ERR_INVALID},
      {"export path without a table", {}, dotrune::FLAG_EXPORT, 1, false, ERR_SKIP_COMPONENT},
      {"export path with selector 1", good, dotrune::FLAG_QUERY | 1u << 16, 1, false, ERR_INVALID},
      {"selector 3", good, 3u << 16, 2, true, ERR_INVALID},
      {"7 x 8 matrix", wide, 0, 1, false, ERR_INVALID},
      {"range up to 4095", range, 0, 1, false, ERR_INVALID},
      {"entry 4096", Matrix(big), 0, 1, false, ERR_INVALID},
      {"entry -1", Matrix(negative), 0, 1, false, ERR_INVALID},
      {"single width, 2 bits", good, 0, 2, false, ERR_INVALID},
      {"double width, 1 bit", good, 1u, 1, true, ERR_INVALID},
      {"double width, 8 x 8 without bit 0", good, 0, 2, true, ERR_INVALID},
      {"double width, 16 x 8 with bit 0", good, 1u | 1u << 16, 2, true, ERR_INVALID},
      {"single width, 16 x 8", good, 1u << 16, 1, false, ERR_INVALID},
      {"3 output bits", good, 0, 3, false, ERR_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dither d(c.matrix, c.flags, c.outputBits);
    if (c.doubleWidth) d.DoubleWidth();
    EXPECT_EQ(d.Init(), c.status);
    EXPECT_EQ(d.state.data, nullptr);
  }
  Dither unequal(good);
  // D alone at 720 is neither four equal values nor the double-width pattern.
  unequal.params.resolutionD = 720;
  EXPECT_EQ(unequal.Init(), ERR_INVALID);
  Dither negativeWidth(good);
  negativeWidth.params.maxPixels = -1;
  EXPECT_EQ(negativeWidth.Init(), ERR_INVALID);
  Dither missingCurve(good);
  missingCurve.params.component = 6;  // the set holds curves 0-3
  EXPECT_EQ(missingCurve.Init(), ERR_INVALID);
  EXPECT_EQ(missingCurve.state.data, nullptr);
  // A block that was never initialised has null data, and both calls must notice that before they
  // use it.
  common::MemBlock empty{};
  uint8_t dst = 0;
  EXPECT_EQ(dotrune::kOrderedDither.binarizeLine(&dst, &dst, 1, 0, 0, 1, &empty), ERR_INVALID);
  EXPECT_EQ(dotrune::kOrderedDither.exportState(&dst, 1, &empty), ERR_INVALID);
}

}  // namespace
