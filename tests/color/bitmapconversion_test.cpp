// Bitmap and pixel conversion: every route (ink pixels, RGB recomposition,
// curves-only RGB, black amount) against the reference, byte positions of
// every output format, refused formats and the packed-colour table.
#include "color/convert/bitmapconversion.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/conversioncontext.h"
#include "tests/support/referencekernel.h"

namespace {

using testsupport::ConversionContext;
using testsupport::InkValues;
using testsupport::ReferenceConverter;
using testsupport::ReferenceProfile;
using testsupport::Rgb;
using testsupport::SourceLayout;

constexpr uint8_t kUntouched = 0x5A;

struct OutputLayout {
  uint32_t format;
  uint32_t bytes;
  uint32_t channels;  // ink formats; 0 for RGB
  int offset[7];      // ink: byte of channel n; RGB: red, green, blue
};
// clang-format off
const OutputLayout kInkOutputs[] = {
    {13, 4, 4, {0, 1, 2, 3}},              // PF_CMYK32
    {15, 4, 4, {3, 2, 1, 0}},              // PF_KYMC32
    {16, 6, 6, {0, 1, 2, 3, 4, 5}},        // PF_INK6
    {18, 6, 6, {3, 2, 1, 0, 5, 4}},        // PF_INK6R
    {19, 7, 7, {0, 1, 2, 3, 4, 5, 6}},     // PF_INK7
    {21, 7, 7, {3, 2, 1, 0, 6, 5, 4}},     // PF_INK7R
};
const OutputLayout kRgbOutputs[] = {
    {0, 3, 0, {2, 1, 0}},  // PF_BGR24
    {1, 4, 0, {2, 1, 0}},  // PF_BGRX32
    {2, 4, 0, {3, 2, 1}},  // PF_XBGR32
    {3, 3, 0, {0, 1, 2}},  // PF_RGB24
    {5, 4, 0, {1, 2, 3}},  // PF_XRGB32
};
// clang-format on

// Expected output bytes: the run's pixels rewritten by `convert` at the
// layout's offsets, every other byte as it was.
template <typename Fn>
std::vector<uint8_t> ExpectedOutput(size_t count, const OutputLayout& layout, int first, int last,
                                    Fn convert) {
  std::vector<uint8_t> out(count * layout.bytes, kUntouched);
  for (int i = first; i < last; ++i) {
    const InkValues v = convert(static_cast<size_t>(i));
    const uint32_t written = layout.channels != 0 ? layout.channels : 3;
    for (uint32_t n = 0; n < written; ++n) {
      out[static_cast<size_t>(i) * layout.bytes + static_cast<size_t>(layout.offset[n])] = v[n];
    }
  }
  return out;
}

InkValues Recomposed(const InkValues& ink) {
  InkValues rgb{};
  for (int n = 0; n < 3; ++n) rgb[n] = static_cast<uint8_t>(255 - std::min(255, ink[n] + ink[3]));
  return rgb;
}

constexpr int kWidth = 300;
constexpr int kStart = 4;
constexpr int kEndSkip = 7;

// Ink pixels in all six layouts, from every source format, packed and with a
// wider source stride.
TEST(BitmapConversion, InkOutputsMatchTheReference) {
  std::mt19937 random(42);
  for (const OutputLayout& to : kInkOutputs) {
    const ReferenceProfile profile = testsupport::RandomProfile(random, to.channels);
    ConversionContext context(profile, static_cast<int16_t>(to.channels));
    ASSERT_TRUE(context.ok());
    ReferenceConverter reference(profile);
    for (const SourceLayout& from : testsupport::kSourceLayouts) {
      for (const size_t extra : {size_t{0}, size_t{3}}) {
        SCOPED_TRACE(testing::Message()
                     << "output " << to.format << " source " << from.format << " extra " << extra);
        const auto pixels = testsupport::MixedPixels(random, kWidth, from.gray >= 0);
        const size_t stride = from.bytes + extra;
        const auto source = testsupport::PackPixels(pixels, from, stride, random);
        std::vector<uint8_t> out(kWidth * to.bytes, kUntouched);
        ASSERT_EQ(chromexa::ConvertBitmap(
                      from.format, to.format, source.data(), out.data(), kWidth, kStart, kEndSkip,
                      extra == 0 ? 0 : static_cast<int32_t>(stride), context.get()),
                  common::kOk);
        reference.BeginCall();
        const auto want =
            ExpectedOutput(pixels.size(), to, kStart, kWidth - kEndSkip, [&](size_t i) {
              return reference.Convert(pixels[i].red, pixels[i].green, pixels[i].blue, to.channels);
            });
        ASSERT_EQ(out, want);
      }
    }
  }
}

// Table-based RGB output: the four channels recomposed; the spare byte of a
// four-byte pixel keeps what it held.
TEST(BitmapConversion, RecomposedRgbMatchesTheReference) {
  std::mt19937 random(43);
  const ReferenceProfile profile = testsupport::RandomProfile(random, 4);
  for (const int16_t mode : {MODE_RGB, MODE_CMYK}) {
    ConversionContext context(profile, mode);
    ASSERT_TRUE(context.ok());
    ReferenceConverter reference(profile);
    for (const OutputLayout& to : kRgbOutputs) {
      for (const SourceLayout& from : testsupport::kSourceLayouts) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << mode << " output " << to.format << " source " << from.format);
        const auto pixels = testsupport::MixedPixels(random, kWidth, from.gray >= 0);
        const auto source = testsupport::PackPixels(pixels, from, from.bytes, random);
        std::vector<uint8_t> out(kWidth * to.bytes, kUntouched);
        ASSERT_EQ(chromexa::ConvertBitmap(from.format, to.format, source.data(), out.data(), kWidth,
                                          kStart, kEndSkip, 0, context.get()),
                  common::kOk);
        reference.BeginCall();
        const auto want =
            ExpectedOutput(pixels.size(), to, kStart, kWidth - kEndSkip, [&](size_t i) {
              return Recomposed(
                  reference.Convert(pixels[i].red, pixels[i].green, pixels[i].blue, 4));
            });
        ASSERT_EQ(out, want);
      }
    }
  }
}

// rgbOutput 1: black separation and the curves only, no table (the context
// has none); gray sources have no conversion on this path.
TEST(BitmapConversion, CurvesOnlyRgbFromRgbSources) {
  std::mt19937 random(44);
  const ReferenceProfile profile = testsupport::RandomProfile(random, 4);
  ConversionContext context(profile, MODE_RGB, 1, false);
  for (const OutputLayout& to : kRgbOutputs) {
    for (const SourceLayout& from : testsupport::kSourceLayouts) {
      SCOPED_TRACE(testing::Message() << "output " << to.format << " source " << from.format);
      const bool gray = from.gray >= 0;
      const auto pixels = testsupport::MixedPixels(random, kWidth, gray);
      const auto source = testsupport::PackPixels(pixels, from, from.bytes + 1, random);
      std::vector<uint8_t> out(kWidth * to.bytes, kUntouched);
      ASSERT_EQ(
          chromexa::ConvertBitmap(from.format, to.format, source.data(), out.data(), kWidth, kStart,
                                  kEndSkip, static_cast<int32_t>(from.bytes + 1), context.get()),
          common::kOk);
      const auto want = ExpectedOutput(
          pixels.size(), to, gray ? 0 : kStart, gray ? 0 : kWidth - kEndSkip, [&](size_t i) {
            // A white first pixel keeps the initial zero levels, which give white too.
            const auto ink = testsupport::ReferenceInkLevels(profile, pixels[i].red,
                                                             pixels[i].green, pixels[i].blue);
            const bool white = pixels[i].red == 255 && pixels[i].green == 255 &&
                               pixels[i].blue == 255 && i == size_t{kStart};
            return white ? InkValues{255, 255, 255} : Recomposed({ink[0], ink[1], ink[2], ink[3]});
          });
      ASSERT_EQ(out, want);
    }
  }
}

// PF_GRAY8 into black amounts (PF_BLACK8) or printed gray (PF_GRAY8); other
// sources have no conversion into these outputs.
TEST(BitmapConversion, BlackAmountFromGray8) {
  std::mt19937 random(45);
  const ReferenceProfile profile = testsupport::RandomProfile(random, 4);
  ConversionContext context(profile, MODE_MONO, 0, false);
  const auto pixels = testsupport::MixedPixels(random, kWidth, true);
  for (const uint32_t output : {uint32_t{PF_BLACK8}, uint32_t{PF_GRAY8}}) {
    for (const SourceLayout& from : testsupport::kSourceLayouts) {
      SCOPED_TRACE(testing::Message() << "output " << output << " source " << from.format);
      const auto source = testsupport::PackPixels(pixels, from, from.bytes, random);
      std::vector<uint8_t> out(kWidth, kUntouched);
      ASSERT_EQ(chromexa::ConvertBitmap(from.format, output, source.data(), out.data(), kWidth,
                                        kStart, kEndSkip, 0, context.get()),
                common::kOk);
      for (int i = 0; i < kWidth; ++i) {
        uint8_t want = kUntouched;
        if (from.format == PF_GRAY8 && i >= kStart && i < kWidth - kEndSkip) {
          const uint8_t black = profile.curves[3][profile.cmy[pixels[static_cast<size_t>(i)].red]];
          want = output == PF_BLACK8 ? black : static_cast<uint8_t>(255 - black);
        }
        ASSERT_EQ(out[static_cast<size_t>(i)], want) << i;
      }
    }
  }
}

// With the default-like cmy table 255 - v and an identity black curve the
// black amount is 255 - gray and the printed gray is the gray itself.
TEST(BitmapConversion, IdentityBlackAmount) {
  const ReferenceProfile profile = testsupport::IdentityProfile(4);
  ConversionContext context(profile, MODE_MONO, 0, false);
  std::vector<uint8_t> gray(256);
  for (int i = 0; i < 256; ++i) gray[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  std::vector<uint8_t> black(256), printed(256);
  ASSERT_EQ(chromexa::ConvertBitmap(PF_GRAY8, PF_BLACK8, gray.data(), black.data(), 256, 0, 0, 0,
                                    context.get()),
            common::kOk);
  ASSERT_EQ(chromexa::ConvertBitmap(PF_GRAY8, PF_GRAY8, gray.data(), printed.data(), 256, 0, 0, 0,
                                    context.get()),
            common::kOk);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(black[static_cast<size_t>(i)], 255 - i);
    EXPECT_EQ(printed[static_cast<size_t>(i)], i);
  }
}

// Worked byte positions on a linear grid (channel n = level of axis n for
// n < 3, then constants): PF_KYMC32 puts cyan in byte 3 and black in byte 0,
// PF_INK7R channel 4 in byte 6.
TEST(BitmapConversion, ByteQuirksOfReversedLayouts) {
  ReferenceProfile profile = testsupport::IdentityProfile(7);
  const uint32_t g = profile.gridPoints();
  for (uint32_t i0 = 0; i0 < g; ++i0) {
    for (uint32_t i1 = 0; i1 < g; ++i1) {
      for (uint32_t i2 = 0; i2 < g; ++i2) {
        const uint32_t at = (i0 * g + i1) * g + i2;
        const uint8_t values[7] = {
            profile.levels[i0], profile.levels[i1], profile.levels[i2], 40, 50, 60, 70};
        for (uint32_t c = 0; c < 7; ++c) profile.planar[c * g * g * g + at] = values[c];
      }
    }
  }
  ReferenceProfile four = profile;
  four.channels = 4;
  four.planar.resize(4 * g * g * g);
  ConversionContext cmyk(four, MODE_CMYK);
  ConversionContext ink7(profile, MODE_INK7);
  ASSERT_TRUE(cmyk.ok() && ink7.ok());
  const uint8_t rgb[3] = {10, 20, 30};
  uint8_t out[8] = {};
  ASSERT_EQ(chromexa::ConvertBitmap(PF_RGB24, PF_KYMC32, rgb, out, 1, 0, 0, 0, cmyk.get()),
            common::kOk);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{40, 30, 20, 10}));
  ASSERT_EQ(chromexa::ConvertBitmap(PF_RGB24, PF_INK7R, rgb, out, 1, 0, 0, 0, ink7.get()),
            common::kOk);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 7), (std::vector<uint8_t>{40, 30, 20, 10, 70, 60, 50}));
  // Recomposed RGB: cyan 10 + black 40 gives red 205, and so on.
  ASSERT_EQ(chromexa::ConvertBitmap(PF_RGB24, PF_RGB24, rgb, out, 1, 0, 0, 0, cmyk.get()),
            common::kOk);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{205, 195, 185}));
}

// Source and output in one buffer (equal strides): each pixel is read whole
// before it is overwritten.
TEST(BitmapConversion, InPlaceConversion) {
  std::mt19937 random(46);
  const ReferenceProfile profile = testsupport::RandomProfile(random, 4);
  ConversionContext context(profile, MODE_CMYK);
  const auto pixels = testsupport::MixedPixels(random, 100, false);
  auto buffer = testsupport::PackPixels(pixels, testsupport::kSourceLayouts[4], 4, random);
  ASSERT_EQ(chromexa::ConvertBitmap(PF_XRGB32, PF_KYMC32, buffer.data(), buffer.data(), 100, 0, 0,
                                    0, context.get()),
            common::kOk);
  ReferenceConverter reference(profile);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const auto want = reference.Convert(pixels[i].red, pixels[i].green, pixels[i].blue, 4);
    for (int n = 0; n < 4; ++n) ASSERT_EQ(buffer[i * 4 + static_cast<size_t>(3 - n)], want[n]) << i;
  }
}

// Sources without a conversion into a listed output write nothing and give
// 0; output numbers that name no conversion are refused.
TEST(BitmapConversion, UnhandledFormats) {
  std::mt19937 random(47);
  const ReferenceProfile profile = testsupport::RandomProfile(random, 4);
  struct Case {
    uint32_t source, output;
    int16_t rgbOutput;
    common::Status status;
  };
  const Case cases[] = {
      {PF_RGB15, PF_CMYK32, 0, common::kOk},        {PF_INDEX8, PF_KYMC32, 0, common::kOk},
      {PF_MONO1, PF_CMYK32, 0, common::kOk},        {14, PF_CMYK32, 0, common::kOk},
      {PF_RGB15, PF_RGB24, 0, common::kOk},         {PF_INDEX8, PF_XRGB32, 1, common::kOk},
      {PF_GRAY8, PF_RGB24, 1, common::kOk},         {PF_GRAY32, PF_BGR24, 1, common::kOk},
      {PF_MONO1, PF_BLACK8, 0, common::kOk},        {PF_RGB24, PF_GRAY8, 0, common::kOk},
      {PF_GRAY32, PF_BLACK8, 0, common::kOk},       {PF_GRAY8, PF_BLACK32, 0, common::kOk},
      {PF_RGB24, PF_BLACK32, 0, common::kOk},       {PF_BLACK8, PF_INK6, 0, common::kOk},
      {PF_RGB24, 14, 0, common::ERR_INVALID},       {PF_RGB24, PF_GRAY32, 0, common::ERR_INVALID},
      {PF_RGB24, PF_RGB15, 0, common::ERR_INVALID}, {PF_RGB24, PF_INDEX8, 0, common::ERR_INVALID},
      {PF_RGB24, PF_MONO1, 0, common::ERR_INVALID}, {PF_RGB24, 6, 0, common::ERR_INVALID},
      {PF_RGB24, 17, 0, common::ERR_INVALID},       {PF_RGB24, 20, 0, common::ERR_INVALID},
      {PF_RGB24, 23, 0, common::ERR_INVALID},       {PF_GRAY8, 0xFFFFFFFFu, 0, common::ERR_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.source << " -> " << c.output << " rgbOutput " << c.rgbOutput);
    ConversionContext context(profile, c.rgbOutput == 1 ? MODE_RGB : MODE_CMYK, c.rgbOutput);
    std::vector<uint8_t> source(64, 0x21), out(64, kUntouched);
    EXPECT_EQ(chromexa::ConvertBitmap(c.source, c.output, source.data(), out.data(), 8, 0, 0, 0,
                                      context.get()),
              c.status);
    EXPECT_EQ(out, std::vector<uint8_t>(64, kUntouched));
  }
}

// A lookup the context cannot serve is refused before anything is written:
// no ink table, too few channels, or a cache of the other entry form.
TEST(BitmapConversion, LookupsTheContextCannotServe) {
  std::mt19937 random(48);
  const ReferenceProfile four = testsupport::RandomProfile(random, 4);
  const ReferenceProfile six = testsupport::RandomProfile(random, 6);
  const ReferenceProfile seven = testsupport::RandomProfile(random, 7);
  struct Case {
    const char* what;
    const ReferenceProfile* profile;
    int16_t mode;
    bool withTable;
    uint32_t output;
  };
  const Case cases[] = {
      {"black only, CMYK32", &four, MODE_MONO, false, PF_CMYK32},
      {"black only, RGB", &four, MODE_MONO, false, PF_RGB24},
      {"INK7 from a four-channel table", &four, MODE_CMYK, true, PF_INK7},
      {"INK7 from a six-channel table", &six, MODE_INK6, true, PF_INK7R},
      {"CMYK32 with the wide cache", &seven, MODE_INK7, true, PF_CMYK32},
      {"RGB recomposed with the wide cache", &six, MODE_INK6, true, PF_XBGR32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConversionContext context(*c.profile, c.mode, 0, c.withTable);
    std::vector<uint8_t> source(64, 0x21), out(64, kUntouched);
    EXPECT_EQ(chromexa::ConvertBitmap(PF_RGB24, c.output, source.data(), out.data(), 8, 0, 0, 0,
                                      context.get()),
              common::ERR_INVALID);
    EXPECT_EQ(out, std::vector<uint8_t>(64, kUntouched));
  }
}

// The packed-colour table: which formats each mode takes, how the colour is
// unpacked and how the result is packed.
TEST(PixelConversion, PackingOfEachModeAndFormat) {
  ReferenceProfile profile = testsupport::IdentityProfile(4);
  const uint32_t g = profile.gridPoints();
  for (uint32_t i0 = 0; i0 < g; ++i0) {
    for (uint32_t i1 = 0; i1 < g; ++i1) {
      for (uint32_t i2 = 0; i2 < g; ++i2) {
        const uint32_t at = (i0 * g + i1) * g + i2;
        profile.planar[0 * g * g * g + at] = profile.levels[i0];
        profile.planar[1 * g * g * g + at] = profile.levels[i1];
        profile.planar[2 * g * g * g + at] = profile.levels[i2];
        profile.planar[3 * g * g * g + at] = 5;
      }
    }
  }
  for (auto& curve : profile.curves) {
    for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(i / 2);
  }
  // Red 0x10, green 0x20, blue 0x30: cmy 0xEF, 0xDF, 0xCF, k 0xCF, curves
  // halve: C' 0x10, M' 0x08, Y' 0, K' 0x67; coordinates 0x88, 0x90, 0x98.
  struct Case {
    int16_t mode;
    int16_t rgbOutput;
    uint32_t format;
    uint32_t color;
    common::Status status;
    uint32_t result;
  };
  const Case cases[] = {
      {MODE_CMYK, 0, PF_CMYK32, 0xAA102030, common::kOk, 0x88909805},  // blue in bits 0-7
      {MODE_CMYK, 0, PF_KYMC32, 0xAA302010, common::kOk, 0x05989088},  // red in bits 0-7
      {MODE_CMYK, 0, PF_CMYK32, 0x00FFFFFF, common::kOk, 0},           // white: the shortcut
      {MODE_RGB, 0, PF_XRGB32, 0xAA102030, common::kOk, 0x00726A62},   // table, recomposed
      {MODE_RGB, 0, PF_XBGR32, 0xAA302010, common::kOk, 0x00626A72},
      {MODE_RGB, 0, PF_XRGB32, 0x00FFFFFF, common::kOk, 0x00FFFFFF},
      {MODE_RGB, 1, PF_XRGB32, 0x00102030, common::kOk, 0x00889098},  // curves only
      {MODE_RGB, 1, PF_XBGR32, 0x00302010, common::kOk, 0x00989088},
      {MODE_RGB, 1, PF_XRGB32, 0x00FFFFFF, common::kOk, 0x00FFFFFF},
      {MODE_MONO, 0, PF_GRAY32, 0x40FFFFFF, common::kOk, 0xA0000000},  // black 0x5F
      {MODE_CMYK, 0, PF_KYMC32 + 1, 0, common::ERR_INVALID, 0},
      {MODE_CMYK, 0, PF_XRGB32, 0, common::ERR_INVALID, 0},
      {MODE_CMYK, 0, PF_GRAY32, 0, common::ERR_INVALID, 0},
      {MODE_RGB, 0, PF_CMYK32, 0, common::ERR_INVALID, 0},
      {MODE_RGB, 0, PF_RGB24, 0, common::ERR_INVALID, 0},
      {MODE_MONO, 0, PF_GRAY8, 0, common::ERR_INVALID, 0},
      {MODE_MONO, 0, PF_CMYK32, 0, common::ERR_INVALID, 0},
      {MODE_INK6, 0, PF_CMYK32, 0, common::ERR_INVALID, 0},
      {MODE_INK6, 0, PF_INK6, 0, common::ERR_INVALID, 0},
      {MODE_INK7, 0, PF_INK7, 0, common::ERR_INVALID, 0},
      {MODE_INK7, 0, PF_GRAY32, 0, common::ERR_INVALID, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rgbOutput " << c.rgbOutput
                                    << " format " << c.format << " colour " << std::hex << c.color);
    ConversionContext context(profile, c.mode, c.rgbOutput, c.mode != MODE_MONO);
    uint32_t result = 0xDEADBEEF;
    EXPECT_EQ(chromexa::ConvertPixel(c.format, c.color, &result, context.get()), c.status);
    EXPECT_EQ(result, c.status == common::kOk ? c.result : 0xDEADBEEF);
  }
}

}  // namespace
