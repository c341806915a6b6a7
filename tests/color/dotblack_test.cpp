// Black dot control: the byte-wise separation against a per-pixel reference
// over many runs (unaligned starts, byte boundaries, short runs), the mode
// checks and the examples of single pixels.
#include "color/dotblack.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace chromexa {
namespace {

// Runs SeparateDotBlack on four one-bit planes and compares the bytes with Reference, which
// applies the rule pixel by pixel through Bit and SetBit, or with values written out by hand.
// Separate wraps the call and fills in a zeroed context that carries just the output mode. The
// planes are changed in place, so a test that needs the input again copies it first.
bool Bit(const std::vector<uint8_t>& p, int x) { return (p[x / 8] >> (7 - x % 8)) & 1; }
void SetBit(std::vector<uint8_t>& p, int x, bool v) {
  // Pixel 0 is the top bit of a byte: pixel 11 has mask 0x80 >> 3 = 0x10 in byte 1.
  const auto mask = static_cast<uint8_t>(0x80 >> (x % 8));
  p[x / 8] = static_cast<uint8_t>(v ? p[x / 8] | mask : p[x / 8] & ~mask);
}

struct Planes {
  std::vector<uint8_t> p[4];
};

// One pixel at a time, straight from the rule.
void Reference(int mode, Planes& planes, int width, int start, int endSkip) {
  // The clearing covers the whole row, not just the run, and goes by bytes: width 13 clears two
  // bytes, including the three bits after the last pixel.
  if (mode == 4) {
    for (int i = 0; i < (width + 7) / 8; ++i) planes.p[3][i] = 0;
  }
  for (int x = start; x < width - endSkip; ++x) {
    if (mode == 1) {
      SetBit(planes.p[3], x, !Bit(planes.p[3], x));
      continue;
    }
    // All three bits are read before the first SetBit, because the results overwrite the same
    // planes.
    const bool r = Bit(planes.p[0], x), g = Bit(planes.p[1], x), b = Bit(planes.p[2], x);
    // With no bit set the pixel goes to plane 4 alone; otherwise each of the three is inverted, so
    // 1,0,0 becomes 0,1,1 with plane 4 at 0.
    const bool k = !(r || g || b);
    SetBit(planes.p[0], x, !(r || k));
    SetBit(planes.p[1], x, !(g || k));
    SetBit(planes.p[2], x, !(b || k));
    SetBit(planes.p[3], x, k);
  }
}

common::Status Separate(int16_t mode, Planes& planes, int16_t width, int16_t start,
                        int16_t endSkip) {
  ColorContext context{};
  context.outputMode = mode;
  return SeparateDotBlack(&context, planes.p[0].data(), planes.p[1].data(), planes.p[2].data(),
                          planes.p[3].data(), width, start, endSkip);
}

TEST(DotBlack, MatchesPerPixelReference) {
  std::mt19937 rng(5);
  struct Case {
    int16_t width, start, endSkip;
  };
  // The runs include one pixel inside a byte (16/9/6 converts pixel 9 alone), a single bit in a
  // second byte (9/0/0) and two empty ones, 10/5/5 and 12/10/5.
  const Case cases[] = {{13, 3, 0}, {32, 8, 0},  {32, 0, 8}, {40, 7, 9}, {16, 9, 6},
                        {9, 0, 0},  {1, 0, 0},   {8, 7, 0},  {64, 1, 1}, {100, 17, 30},
                        {24, 8, 8}, {17, 16, 0}, {10, 5, 5}, {12, 10, 5}};
  for (const int16_t mode : {1, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "mode " << mode << " " << c.width << "/" << c.start << "/" << c.endSkip);
      Planes planes;
      for (auto& p : planes.p) {
        // The widest case needs 13 bytes, so writes past the row show up as well.
        p.resize(16);
        for (auto& b : p) b = static_cast<uint8_t>(rng());
      }
      Planes expected = planes;
      Reference(mode, expected, c.width, c.start, c.endSkip);
      ASSERT_EQ(Separate(mode, planes, c.width, c.start, c.endSkip), common::kOk);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(planes.p[i], expected.p[i]) << "plane " << i + 1;
    }
  }
}

TEST(DotBlack, SinglePixels) {
  struct Case {
    uint8_t r, g, b;
    uint8_t p1, p2, p3, p4;
  };
  const Case cases[] = {{0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 1, 0}, {1, 1, 1, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    Planes planes;
    planes.p[0] = {static_cast<uint8_t>(c.r << 7)};
    planes.p[1] = {static_cast<uint8_t>(c.g << 7)};
    planes.p[2] = {static_cast<uint8_t>(c.b << 7)};
    // Starting from all ones shows that the byte is cleared: the seven bits beyond the one pixel
    // must come out 0 too.
    planes.p[3] = {0xFF};
    ASSERT_EQ(Separate(4, planes, 1, 0, 0), common::kOk);
    EXPECT_EQ(planes.p[0][0], c.p1 << 7);
    EXPECT_EQ(planes.p[1][0], c.p2 << 7);
    EXPECT_EQ(planes.p[2][0], c.p3 << 7);
    EXPECT_EQ(planes.p[3][0], c.p4 << 7);
  }
}

TEST(DotBlack, MonoInvertsOnlyTheRange) {
  Planes planes;
  for (auto& p : planes.p) p = {0x00, 0x00, 0x00};
  ASSERT_EQ(Separate(1, planes, 13, 3, 0), common::kOk);
  // Pixels 3 to 12 are inverted: the low five bits of byte 0 and the top five of byte 1.
  EXPECT_EQ(planes.p[3][0], 0x1F);
  EXPECT_EQ(planes.p[3][1], 0xF8);
  EXPECT_EQ(planes.p[3][2], 0x00);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(planes.p[i], std::vector<uint8_t>(3, 0));
}

TEST(DotBlack, ByteBoundaries) {
  Planes planes;
  for (auto& p : planes.p) p = std::vector<uint8_t>(5, 0xA5);
  ASSERT_EQ(Separate(1, planes, 32, 8, 0), common::kOk);
  EXPECT_EQ(planes.p[3], (std::vector<uint8_t>{0xA5, 0x5A, 0x5A, 0x5A, 0xA5}));
}

TEST(DotBlack, OtherModesRefused) {
  for (const int16_t mode : {0, 3, 6, 7}) {
    Planes planes;
    for (auto& p : planes.p) p = {0x12, 0x34};
    EXPECT_EQ(Separate(mode, planes, 16, 0, 0), common::ERR_INVALID);
    for (auto& p : planes.p) EXPECT_EQ(p, (std::vector<uint8_t>{0x12, 0x34}));
  }
  EXPECT_EQ(SeparateDotBlack(nullptr, nullptr, nullptr, nullptr, nullptr, 8, 0, 0),
            common::ERR_INVALID);
}

// Empty runs change nothing in the range; mode 4 still clears plane 4's row.
TEST(DotBlack, EmptyAndNegativeRuns) {
  struct Case {
    int16_t width, start, endSkip;
  };
  // Reference would run on to pixel 20 for a skip of -4, so the expected bytes are written out
  // here. Width 16 clears two bytes of plane 4 and the third must survive.
  for (const Case& c : {Case{16, 8, 8}, Case{16, 10, 8}, Case{16, -3, 0}, Case{16, 0, -4}}) {
    SCOPED_TRACE(testing::Message() << c.width << "/" << c.start << "/" << c.endSkip);
    for (const int16_t mode : {1, 4}) {
      Planes planes;
      for (auto& p : planes.p) p = {0x12, 0x34, 0x56};
      ASSERT_EQ(Separate(mode, planes, c.width, c.start, c.endSkip), common::kOk);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(planes.p[i], (std::vector<uint8_t>{0x12, 0x34, 0x56}));
      const std::vector<uint8_t> black =
          mode == 4 ? std::vector<uint8_t>{0, 0, 0x56} : std::vector<uint8_t>{0x12, 0x34, 0x56};
      EXPECT_EQ(planes.p[3], black);
    }
  }
}

TEST(DotBlack, RunByteMask) {
  EXPECT_EQ(RunByteMask(0, 3, 13), 0x1F);
  EXPECT_EQ(RunByteMask(1, 3, 13), 0xF8);
  // Both ends fall in one byte: pixels 2 to 5 give 0x3F & 0xFC = 0x3C.
  EXPECT_EQ(RunByteMask(0, 2, 6), 0x3C);
  EXPECT_EQ(RunByteMask(2, 16, 24), 0xFF);
}

}  // namespace
}  // namespace chromexa
