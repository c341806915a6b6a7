// Colour correction against the plain reference (gamma curve, then the
// tetrahedral lookup on the planar grid) in every format, in place and as a
// copy; the run bounds, the white shortcut, PF_RGB15, the packed-colour call
// and a context without a matching table.
#include "color/colorcorrection.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "colortables.h"
#include "tests/color/colorfixture.h"

namespace chromexa {
namespace {

using colortest::ColorJob;

// Byte offsets of the three colour channels within a pixel, and the pixel's size in bytes.
struct Layout {
  uint32_t format;
  uint32_t red, green, blue, bytes;
};
// Bytes that no offset names, such as the fourth of PF_CMYK32 or the last three of PF_INK6, must
// come through unchanged. Equal offsets mean that one byte supplies all three channels.
const Layout kByteFormats[] = {
    {PF_BGR24, 2, 1, 0, 3},  {PF_BGRX32, 2, 1, 0, 4},  {PF_XBGR32, 3, 2, 1, 4},
    {PF_RGB24, 0, 1, 2, 3},  {PF_XRGB32, 1, 2, 3, 4},  {PF_GRAY8, 0, 0, 0, 1},
    {PF_BLACK8, 0, 0, 0, 1}, {PF_BLACK32, 0, 0, 0, 4}, {PF_CMYK32, 0, 1, 2, 4},
    {PF_KYMC32, 3, 2, 1, 4}, {PF_INK6, 0, 1, 2, 6},    {PF_INK6R, 3, 2, 1, 6},
    {PF_INK7, 0, 1, 2, 7},   {PF_INK7R, 3, 2, 1, 7},   {PF_GRAY32, 0, 0, 0, 4},
};

// Mixes the inputs so that swapped channels or grid axes give wrong results, which an identity
// table would hide. Colour (10, 20, 30) becomes 245, 90 and 20; the middle channel wraps modulo
// 256.
uint8_t Scramble(uint32_t c, uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>((c == 0 ? 255 - r : (c == 1 ? (g * 3 + b) : (r ^ b))) & 0xFF);
}

// A job whose matching table is not the identity, with gamma 1.8.
class CorrectionTest : public testing::Test {
 protected:
  // A failed assertion here makes GoogleTest skip the test body, so the tests can use job.context
  // without checking it.
  void SetUp() override {
    job.settings.inputGamma = 18;
    job.SetTable(colortest::kMatchingId, colortest::MatchingTable(Scramble));
    ASSERT_EQ(job.Init(), 0);
    // The reference grid is built from the same function and levels as the stored table, but it is
    // read only by the plain lookup.
    planar = dbwriter::PlanarGrid(3, dbwriter::DefaultGridLevels(), Scramble);
  }
  // What the reference gives for one colour; white first in a run is white.
  std::vector<uint8_t> Expected(uint32_t r, uint32_t g, uint32_t b) const {
    // The curve is taken from the context under test, so a wrong curve would go unnoticed here;
    // GammaWithoutHeader checks a value of it.
    const uint8_t* gamma = job.context->gammaCurve;
    return colortest::ReferenceLookup(planar, dbwriter::DefaultGridLevels(), 3, gamma[r], gamma[g],
                                      gamma[b]);
  }
  ColorJob job;
  std::vector<uint8_t> planar;
};

TEST_F(CorrectionTest, ByteFormatsMatchReference) {
  std::mt19937 rng(99);
  for (const Layout& f : kByteFormats) {
    for (const bool copy : {false, true}) {
      SCOPED_TRACE(testing::Message() << "format " << f.format << (copy ? " copy" : " in place"));
      const int count = 300;
      std::vector<uint8_t> source(count * f.bytes);
      // Runs of equal pixels; no white, whose result depends on the cache's
      // history (tested on its own).
      for (int i = 0; i < count; ++i) {
        for (uint32_t b = 0; b < f.bytes; ++b) {
          // Every fourth pixel repeats the one before it. The remainder by 255 gives 0 to 254,
          // which rules out white in every format.
          source[i * f.bytes + b] =
              i % 4 == 1 ? source[(i - 1) * f.bytes + b] : static_cast<uint8_t>(rng() % 255);
        }
      }
      std::vector<uint8_t> destination(source.size());
      // Random contents let a copy show that it leaves the destination's other bytes alone and
      // does not bring over the source's.
      for (auto& b : destination) b = static_cast<uint8_t>(rng());
      const std::vector<uint8_t> before = copy ? destination : source;
      uint8_t* const out = copy ? destination.data() : source.data();
      // Taken before the call, since correcting in place overwrites the source.
      const std::vector<uint8_t> input = source;
      ASSERT_EQ(CorrectBitmap(job.context, f.format, source.data(), out, count, 0, 0), common::kOk);
      for (int i = 0; i < count; ++i) {
        const uint8_t* in = &input[i * f.bytes];
        const uint8_t* px = out + i * f.bytes;
        const std::vector<uint8_t> want = Expected(in[f.red], in[f.green], in[f.blue]);
        std::vector<uint8_t> pixel(before.begin() + i * f.bytes,
                                   before.begin() + (i + 1) * f.bytes);
        // The order matters where the offsets are equal: blue is stored last and so is the value
        // expected in the single byte of a grey or black format.
        pixel[f.red] = want[0];
        pixel[f.green] = want[1];
        pixel[f.blue] = want[2];
        ASSERT_EQ(std::vector<uint8_t>(px, px + f.bytes), pixel) << "pixel " << i;
      }
    }
  }
}

// Keeps the top five bits of each channel, with red in bits 10 to 14, green in 5 to 9 and blue in
// 0 to 4. White gives 0x7FFF, so bit 15 is never set.
uint16_t Pack15(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint16_t>((r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3);
}
// Repeats the top bits at the bottom so that five bits span the full byte range: 31 becomes 255,
// 16 becomes 132 and 0 stays 0.
uint32_t Widen(uint32_t v) { return v << 3 | v >> 2; }

TEST_F(CorrectionTest, Rgb15MatchesReferenceAndClearsBit15) {
  std::mt19937 rng(7);
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "in place");
    const int count = 200;
    std::vector<uint8_t> source(2 * count);
    for (auto& b : source) b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> input = source;
    // The filler 0xEE sets bit 15 in every destination word, so a copy that preserved that bit
    // would fail.
    std::vector<uint8_t> destination(source.size(), 0xEE);
    uint8_t* const out = copy ? destination.data() : source.data();
    ASSERT_EQ(CorrectBitmap(job.context, PF_RGB15, source.data(), out, count, 0, 0), common::kOk);
    for (int i = 0; i < count; ++i) {
      // Words are stored low byte first. The masks below drop bit 15 of the input.
      const uint32_t word = input[2 * i] | input[2 * i + 1] << 8;
      const uint32_t r = Widen(word >> 10 & 31), g = Widen(word >> 5 & 31), b = Widen(word & 31);
      const std::vector<uint8_t> want = Expected(r, g, b);
      const uint32_t got = out[2 * i] | out[2 * i + 1] << 8;
      ASSERT_EQ(got, Pack15(want[0], want[1], want[2])) << "pixel " << i;
    }
  }
}

TEST(Correction, Rgb15WhiteStaysWhite) {
  ColorJob job;
  ASSERT_EQ(job.Init(), 0);
  // The words are 0x7FFF, 0xFFFF, 0x8000 and 0x8421. All lose bit 15 and keep their colour, so the
  // last becomes 0x0421.
  uint8_t pixels[] = {0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0x80, 0x21, 0x84};
  ASSERT_EQ(CorrectBitmap(job.context, PF_RGB15, pixels, pixels, 4, 0, 0), common::kOk);
  const uint8_t expected[] = {0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x00, 0x21, 0x04};
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 8), std::vector<uint8_t>(expected, expected + 8));
}

// Pixels start ... width - endSkip - 1 only; nothing outside is touched.
TEST_F(CorrectionTest, RunBounds) {
  struct Case {
    int16_t width, start, endSkip;
    int first, last;  // corrected pixels; first > last = none
  };
  // A negative start or end skip cancels the whole run; it is not clipped to the row. In the last
  // case -32768 - 32767 is -65535, which 16 bits would turn into 1.
  const Case cases[] = {{10, 2, 3, 2, 6},
                        {10, 0, 0, 0, 9},
                        {10, 5, 5, 0, -1},
                        {10, 6, 5, 0, -1},
                        {10, -2, 0, 0, -1},
                        {10, 0, -3, 0, -1},
                        // Empty, although the difference wraps to 1 in 16 bits.
                        {-32768, 0, 32767, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "/" << c.start << "/" << c.endSkip);
    // Sixteen pixels with the row starting at the fourth leave three guard pixels on each side of
    // a ten-pixel row. The loop from -3 to 12 checks them all.
    std::vector<uint8_t> row(3 * 16, 10);
    ASSERT_EQ(CorrectBitmap(job.context, PF_RGB24, row.data() + 9, row.data() + 9, c.width, c.start,
                            c.endSkip),
              common::kOk);
    const std::vector<uint8_t> corrected = Expected(10, 10, 10);
    for (int i = -3; i < 13; ++i) {
      const bool inside = i >= c.first && i <= c.last;
      for (int ch = 0; ch < 3; ++ch) {
        ASSERT_EQ(row[9 + 3 * i + ch], inside ? corrected[ch] : 10) << "pixel " << i;
      }
    }
  }
}

// White first in a call needs no lookup; later white uses entry 4095.
TEST(Correction, WhiteShortcutAndCache) {
  ColorJob job;
  // This table turns every colour black, so a white result cannot have come from it.
  job.SetTable(colortest::kMatchingId,
               colortest::MatchingTable([](uint32_t, uint8_t, uint8_t, uint8_t) { return 0; }));
  ASSERT_EQ(job.Init(), 0);
  ColorCache* const cache = CacheOf(job.context->lutSlot[kMatchingSlot]);
  // An arbitrary marker that a lookup would replace.
  cache->lastIndex = 77;
  uint8_t white[3] = {255, 255, 255};
  ASSERT_EQ(CorrectBitmap(job.context, PF_RGB24, white, white, 1, 0, 0), common::kOk);
  EXPECT_EQ(white[0], 255);
  EXPECT_EQ(cache->lastIndex, 77);  // no lookup happened
  // Black, then white: white is found in its primed entry.
  uint8_t pair[6] = {0, 0, 0, 255, 255, 255};
  ASSERT_EQ(CorrectBitmap(job.context, PF_RGB24, pair, pair, 2, 0, 0), common::kOk);
  EXPECT_EQ(pair[0], 0);
  EXPECT_EQ(pair[3], 255);
  EXPECT_EQ(cache->lastIndex, 4095);
  // A colour with the same low bits takes entry 4095 over; white is then computed.
  uint8_t other[6] = {0x0F, 0x1F, 0x2F, 255, 255, 255};
  // The entry number is built from the low four bits of each channel: 0x0F, 0x1F and 0x2F give
  // 0xFFF, which is 4095, the entry of white. White is second in the call, so the shortcut does
  // not apply and the table's 0 comes out.
  ASSERT_EQ(CorrectBitmap(job.context, PF_RGB24, other, other, 2, 0, 0), common::kOk);
  EXPECT_EQ(other[3], 0);
  // White has taken its entry back, now holding the computed colour.
  EXPECT_EQ(cache->entries[4095].key, kWhiteKey);
}

// The two colours agree in the low four bits of each channel and so evict each other on every
// pixel. A key check that ignored the high bits would return the neighbour's result.
TEST_F(CorrectionTest, AlternatingColoursSharingAnEntry) {
  uint8_t row[3 * 6] = {0x01, 0x02, 0x03, 0x11, 0x12, 0x13, 0x01, 0x02, 0x03,
                        0x11, 0x12, 0x13, 0x01, 0x02, 0x03, 0x11, 0x12, 0x13};
  ASSERT_EQ(CorrectBitmap(job.context, PF_RGB24, row, row, 6, 0, 0), common::kOk);
  for (int i = 0; i < 6; ++i) {
    const std::vector<uint8_t> want = i % 2 == 0 ? Expected(1, 2, 3) : Expected(0x11, 0x12, 0x13);
    EXPECT_EQ(std::vector<uint8_t>(row + 3 * i, row + 3 * i + 3), want) << i;
  }
}

TEST_F(CorrectionTest, Gray8TakesBlueChannel) {
  uint8_t row[3] = {0, 60, 200};
  const uint8_t input[3] = {0, 60, 200};
  ASSERT_EQ(CorrectBitmap(job.context, PF_GRAY8, row, row, 3, 0, 0), common::kOk);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(row[i], Expected(input[i], input[i], input[i])[2]);
}

TEST_F(CorrectionTest, UnsupportedFormatsChangeNothing) {
  for (const uint32_t format : {6u, 7u, 8u, 10u, 14u, 17u, 20u, 23u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(format);
    // Room for four pixels of even the widest layout above, 7 bytes each, so a stray write would
    // be seen.
    uint8_t row[32];
    for (int i = 0; i < 32; ++i) row[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(CorrectBitmap(job.context, format, row, row, 4, 0, 0), common::kOk);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(row[i], i);
  }
}

// Selector 2 has red in the lowest byte and selector 5 has blue there, so 0x00302010 and
// 0x00102030 name the same colour. The top byte is ignored on input and zero in the result. Any
// other selector, such as 3, is refused and clears the result.
TEST_F(CorrectionTest, PixelCorrection) {
  uint32_t result = 0xDEAD;
  ASSERT_EQ(CorrectPixel(job.context, 2, 0xFF000000u, &result), common::kOk);
  std::vector<uint8_t> black = Expected(0, 0, 0);
  EXPECT_EQ(result, black[0] | black[1] << 8 | black[2] << 16);

  ASSERT_EQ(CorrectPixel(job.context, 2, 0x00302010u, &result), common::kOk);
  std::vector<uint8_t> c = Expected(0x10, 0x20, 0x30);
  EXPECT_EQ(result, c[0] | c[1] << 8 | c[2] << 16);
  ASSERT_EQ(CorrectPixel(job.context, 5, 0x00102030u, &result), common::kOk);
  EXPECT_EQ(result, c[2] | c[1] << 8 | c[0] << 16);

  result = 0xDEAD;
  EXPECT_EQ(CorrectPixel(job.context, 3, 0x00102030u, &result), common::ERR_INVALID);
  EXPECT_EQ(result, 0u);
}

// Without a matching table colours pass unchanged; a copy writes the colour
// bytes only (the whole word for PF_RGB15).
TEST(Correction, WithoutMatchingTable) {
  ColorJob job;
  job.record.lutIdDefault = 0;
  ASSERT_EQ(job.Init(), 0);
  uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 0x88};
  uint8_t destination[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_EQ(CorrectBitmap(job.context, PF_BGRX32, source, destination, 2, 0, 0), common::kOk);
  const uint8_t expected[8] = {1, 2, 3, 9, 5, 6, 7, 9};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(destination[i], expected[i]) << i;
  // Without a table the word is copied as it is: the last one, 0x8807, keeps the bit 15 that a
  // correction would clear.
  ASSERT_EQ(CorrectBitmap(job.context, PF_RGB15, source, destination, 4, 0, 0), common::kOk);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(destination[i], source[i]) << i;
  const uint8_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 0x88};
  ASSERT_EQ(CorrectBitmap(job.context, PF_RGB15, source, source, 4, 0, 0), common::kOk);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(source[i], untouched[i]) << i;
  uint32_t result = 0;
  // Even with no correction to make, the top byte 0xAA is removed.
  ASSERT_EQ(CorrectPixel(job.context, 5, 0xAA123456u, &result), common::kOk);
  EXPECT_EQ(result, 0x123456u);
}

}  // namespace
}  // namespace chromexa
