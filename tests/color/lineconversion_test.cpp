// Line conversion into ink planes: every mode, source format, stride and run
// against the reference; black planes for black-only jobs; refusals.
#include "color/convert/lineconversion.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/conversioncontext.h"
#include "tests/support/referencekernel.h"

namespace {

using testsupport::ConversionContext;
using testsupport::ReferenceConverter;
using testsupport::ReferenceProfile;
using testsupport::Rgb;
using testsupport::SourceLayout;

// Feeds source lines to ConvertLine and checks the ink planes byte by byte, inside the run of
// converted pixels and outside it. In most tests MakeLine packs the pixels, fills seven planes
// with this marker and points a LineBuffers at both. Bytes that should not be written must still
// hold the marker afterwards. The expected ink comes from a ReferenceConverter on the same
// profile, from the profile's tables directly, or from a grid filled with one value.
constexpr uint8_t kUntouched = 0xA5;

// Owns the bytes that its buffers member points into. Moving a Line keeps those pointers good,
// since moved vectors keep their storage, but a copy would still point at the original's bytes.
struct Line {
  std::vector<uint8_t> source;
  std::vector<std::vector<uint8_t>> planes;
  LineBuffers buffers{};
};

Line MakeLine(const std::vector<Rgb>& pixels, const SourceLayout& layout, size_t stride,
              std::mt19937& random) {
  Line line;
  line.source = testsupport::PackPixels(pixels, layout, stride, random);
  // Seven planes are made whatever the mode, so that a write to a plane the mode does not use is
  // noticed.
  line.planes.assign(7, std::vector<uint8_t>(pixels.size(), kUntouched));
  line.buffers.sourceFormat = layout.format;
  line.buffers.source = line.source.data();
  for (int n = 0; n < 7; ++n) line.buffers.planes[n] = line.planes[n].data();
  return line;
}

// Modes 4, 6 and 7 with every source format, packed and with a wider stride,
// over a run that skips pixels at both ends.
TEST(LineConversion, EveryModeAndSourceFormatMatchesTheReference) {
  std::mt19937 random(1234);
  for (const int16_t mode : {4, 6, 7}) {
    const ReferenceProfile profile =
        testsupport::RandomProfile(random, static_cast<uint32_t>(mode));
    ConversionContext context(profile, mode);
    ASSERT_TRUE(context.ok());
    // Shared by all layouts of a mode, like the context: the context's cache carries over from one
    // ConvertLine call to the next, and the reference has to go through the same sequence of
    // colours.
    ReferenceConverter reference(profile);
    for (const SourceLayout& layout : testsupport::kSourceLayouts) {
      for (const size_t extra : {size_t{0}, size_t{5}}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " format " << layout.format
                                        << " extra stride " << extra);
        const size_t stride = layout.bytes + extra;
        const auto pixels = testsupport::MixedPixels(random, 400, layout.gray >= 0);
        Line line = MakeLine(pixels, layout, stride, random);
        const int16_t start = 9;
        const int16_t endSkip = 13;
        // Packed pixels pass stride 0, which must then mean the format's own pixel size; the wider
        // case passes its stride in bytes.
        ASSERT_EQ(
            chromexa::ConvertLine(&line.buffers, 400, start, endSkip,
                                  extra == 0 ? 0 : static_cast<int32_t>(stride), context.get()),
            common::kOk);
        // Needed once for each ConvertLine call, because a white first pixel of a call is treated
        // differently from later white ones.
        reference.BeginCall();
        for (size_t i = 0; i < pixels.size(); ++i) {
          // The run is pixels 9 to 386, as 400 - 13 = 387 is exclusive. Skipped pixels are not
          // given to the reference either, so its first pixel is also number 9.
          const bool inRun = i >= size_t{start} && i < 400u - endSkip;
          testsupport::InkValues want{};
          if (inRun)
            want = reference.Convert(pixels[i].red, pixels[i].green, pixels[i].blue,
                                     static_cast<uint32_t>(mode));
          for (int n = 0; n < 7; ++n) {
            // Planes from the mode's channel count upwards stay untouched: mode 4 must leave
            // planes 4 to 6 alone.
            const uint8_t expected = inRun && n < mode ? want[n] : kUntouched;
            ASSERT_EQ(line.planes[n][i], expected) << "pixel " << i << " plane " << n;
          }
        }
      }
    }
  }
}

// The stride argument picks pixels out of a wider buffer: 8 bytes with
// PF_XRGB32 converts every second pixel.
TEST(LineConversion, StrideOfTwoPixelsConvertsEverySecondPixel) {
  std::mt19937 random(5);
  const ReferenceProfile profile = testsupport::RandomProfile(random, 4);
  ConversionContext context(profile, 4);
  ASSERT_TRUE(context.ok());
  const auto pixels = testsupport::MixedPixels(random, 64, false);
  // Packs 64 pixels at 4 bytes each; 32 steps of 8 bytes then start at offsets 0 to 248, inside
  // the 256 bytes.
  Line line = MakeLine(pixels, testsupport::kSourceLayouts[4], 4, random);
  ASSERT_EQ(chromexa::ConvertLine(&line.buffers, 32, 0, 0, 8, context.get()), common::kOk);
  ReferenceConverter reference(profile);
  for (size_t i = 0; i < 32; ++i) {
    const Rgb& p = pixels[2 * i];
    const auto want = reference.Convert(p.red, p.green, p.blue, 4);
    for (int n = 0; n < 4; ++n) ASSERT_EQ(line.planes[n][i], want[n]) << i;
  }
  // The stride applies to the source alone: output pixels stay adjacent, so 32 of them end before
  // index 32.
  EXPECT_EQ(line.planes[0][32], kUntouched);
}

// Which pixels a width, start and end skip select; negative skips select
// none, and so does a sum that would wrap round in 16 bits.
TEST(LineConversion, RunsOfPixels) {
  struct Case {
    int32_t width, start, endSkip;
    int first, last;  // converted range, last exclusive; first == last: none
  };
  // In the last case -1 - 32767 - 32767 is -65535, which would wrap to a count of 1 in 16 bits. In
  // 5/3/3 the skips overlap and leave -1 pixels.
  const Case cases[] = {
      {100, 10, 5, 10, 95}, {5, 3, 3, 0, 0},     {100, 0, 0, 0, 100},   {100, -2, 0, 0, 0},
      {100, 0, -3, 0, 0},   {100, 50, 50, 0, 0}, {100, 99, 0, 99, 100}, {-1, 32767, 32767, 0, 0},
  };
  ReferenceProfile profile = testsupport::IdentityProfile(4);
  // A constant grid with identity curves makes each computed ink value 9, so the check depends on
  // position alone.
  for (auto& v : profile.planar) v = 9;
  ConversionContext context(profile, 4);
  ASSERT_TRUE(context.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.start << " " << c.endSkip);
    // Value 7 keeps the pixels from being white; a white first pixel would give 0 instead of 9.
    std::vector<uint8_t> source(100 * 3, 7);
    std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(100, kUntouched));
    LineBuffers buffers{PF_RGB24, source.data(), {}};
    for (int n = 0; n < 4; ++n) buffers.planes[n] = planes[n].data();
    ASSERT_EQ(chromexa::ConvertLine(&buffers, static_cast<int16_t>(c.width),
                                    static_cast<int16_t>(c.start), static_cast<int16_t>(c.endSkip),
                                    0, context.get()),
              common::kOk);
    for (int i = 0; i < 100; ++i) {
      const bool inRun = i >= c.first && i < c.last;
      ASSERT_EQ(planes[0][i], inRun ? 9 : kUntouched) << i;
    }
  }
}

// Black-only jobs: PF_GRAY8 gives plane 3 the black curve of the cmy
// table's ink level; other sources and the other planes are untouched.
TEST(LineConversion, BlackOnlyModeWritesPlane3FromGray8) {
  std::mt19937 random(77);
  const ReferenceProfile profile = testsupport::RandomProfile(random, 4);
  // Built without an ink table, which this mode does not need: the result comes from the cmy table
  // and curve 3.
  ConversionContext context(profile, MODE_MONO, 0, false);
  const auto pixels = testsupport::MixedPixels(random, 50, true);
  for (const SourceLayout& layout : testsupport::kSourceLayouts) {
    SCOPED_TRACE(layout.format);
    Line line = MakeLine(pixels, layout, layout.bytes, random);
    // Formats other than PF_GRAY8 must also return kOk here, although they write nothing.
    ASSERT_EQ(chromexa::ConvertLine(&line.buffers, 50, 2, 1, 0, context.get()), common::kOk);
    for (size_t i = 0; i < pixels.size(); ++i) {
      const bool converted = layout.format == PF_GRAY8 && i >= 2 && i < 49;
      // The gray level, held in red, goes through two tables: level v gives cmy[v], and that value
      // indexes curve 3. For other sources this value goes unused.
      const uint8_t want = profile.curves[3][profile.cmy[pixels[i].red]];
      for (int n = 0; n < 7; ++n) {
        ASSERT_EQ(line.planes[n][i], n == 3 && converted ? want : kUntouched) << i << " " << n;
      }
    }
  }
}

// Modes without line conversion, and contexts whose table or cache cannot
// serve the mode's kernel, are refused before anything is written.
TEST(LineConversion, RefusedModesAndContextsWriteNothing) {
  std::mt19937 random(3);
  const ReferenceProfile four = testsupport::RandomProfile(random, 4);
  const ReferenceProfile seven = testsupport::RandomProfile(random, 7);
  struct Case {
    const char* what;
    const ReferenceProfile* profile;
    int16_t mode;
    bool withTable;
  };
  // The first three fail on the mode itself, the rest on the context. A wider table does not help
  // mode 4, although a six-channel kernel can run on a seven-channel table.
  const Case cases[] = {
      {"RGB mode", &four, MODE_RGB, true},
      {"five channels", &four, 5, true},
      {"zero mode", &four, 0, true},
      {"no ink table", &four, MODE_CMYK, false},
      {"four-channel table in mode 6", &four, MODE_INK6, true},
      {"seven-channel table in mode 4", &seven, MODE_CMYK, true},
  };
  const auto pixels = testsupport::MixedPixels(random, 20, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConversionContext context(*c.profile, c.mode, 0, c.withTable);
    Line line = MakeLine(pixels, testsupport::kSourceLayouts[3], 3, random);
    EXPECT_EQ(chromexa::ConvertLine(&line.buffers, 20, 0, 0, 0, context.get()),
              common::ERR_INVALID);
    for (const auto& plane : line.planes) {
      EXPECT_EQ(plane, std::vector<uint8_t>(20, kUntouched));
    }
  }
  // This context could serve the call, so the null buffers alone cause the refusal.
  ConversionContext context(four, MODE_CMYK);
  EXPECT_EQ(chromexa::ConvertLine(nullptr, 20, 0, 0, 0, context.get()), common::ERR_INVALID);
}

// Formats the line conversion does not read write nothing and succeed.
TEST(LineConversion, UnhandledSourceFormatsWriteNothing) {
  std::mt19937 random(4);
  const ReferenceProfile profile = testsupport::RandomProfile(random, 4);
  ConversionContext context(profile, MODE_CMYK);
  // Unlike a refused mode, an unread format is no error: the caller gets kOk and must not take
  // that as proof that the planes were filled.
  for (const uint32_t format : {4u, 6u, 7u, 10u, 11u, 13u, 14u, 23u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(format);
    std::vector<uint8_t> source(64, 0x33);
    std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(16, kUntouched));
    LineBuffers buffers{format, source.data(), {}};
    for (int n = 0; n < 4; ++n) buffers.planes[n] = planes[n].data();
    EXPECT_EQ(chromexa::ConvertLine(&buffers, 16, 0, 0, 0, context.get()), common::kOk);
    for (const auto& plane : planes) EXPECT_EQ(plane, std::vector<uint8_t>(16, kUntouched));
  }
}

}  // namespace
