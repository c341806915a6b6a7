// The conversion exports end to end: a fixture database with an ink table,
// WC4Init, then lines, bitmaps and packed colours through the shared
// library, compared byte for byte with the plain reference evaluation.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chromexa.h"
#include "color/colorcontext.h"
#include "colortables.h"
#include "tests/support/fixtures.h"
#include "tests/support/referencekernel.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::InkValues;
using testsupport::ReferenceConverter;
using testsupport::ReferenceProfile;
using testsupport::Rgb;
using testsupport::SourceLayout;

constexpr uint16_t kInkId = 200;
// Fill byte for output buffers. Bytes a call must leave alone are compared with it afterwards,
// which catches writes outside the run, the planes or the channels in use.
constexpr uint8_t kUntouched = 0x3C;

// A job with `components` output components (1: black only) and an ink
// table with a form-1 level list; rgbOutput 1 asks for RGB output.
class ConversionJob {
 public:
  // Builds the profile, writes it as a database, then opens it through WC4Init. A constructor
  // cannot use ASSERT, so the outcome is kept in status(), which a test must check before it uses
  // the context. The seed fixes the random profile.
  ConversionJob(uint32_t components, int16_t rgbOutput, uint32_t seed, int16_t adjustMode = 2) {
    std::mt19937 random(seed);
    // A three-component job still gets a four-channel ink table. Other counts use one channel per
    // component.
    const uint32_t channels = components == 3 ? 4 : components;
    profile_ = testsupport::RandomProfile(random, channels);
    settings_ = testsupport::MakeSettings(dir_.path(), "convert.db");
    settings_.adjustMode = adjustMode;
    settings_.balanceC = 12;
    settings_.balanceY = -20;
    settings_.brightness = 9;
    settings_.rgbOutput = rgbOutput;
    // The record is made from the settings, so they have to be final by this point. The same
    // settings go to WC4Init below.
    dbwriter::ParamSetRecord record = testsupport::RecordFor(1, settings_);
    record.inkLutId = kInkId;
    for (uint32_t i = 0; i < 8; ++i) record.components[i].outputBits = i < components ? 1 : 0;
    dbwriter::DatabaseWriter db = testsupport::DatabaseWithTable(settings_.modelId, 1, {record});
    dbwriter::ColorTableContent tableContent;
    tableContent.header = dbwriter::ColorTableHeader::kForm1;
    tableContent.levels = profile_.levels;
    tableContent.planarGrid = profile_.planar;
    dbwriter::AddColorTable(db, kInkId, dbwriter::EncodeColorTable(tableContent));
    db.WriteFile(dir_.File("convert.db"));
    status_ = WC4Init(&context_, &settings_);
    // Because the curves come from the context, the comparisons test the conversion and not the
    // preparation of the curves. Only single values, such as curves[0][100] and cmy[3], are
    // checked directly in the tests.
    if (context_ != nullptr) {
      // The reference uses the curves and cmy table the library prepared.
      std::memcpy(profile_.cmy.data(), context_->cmyTable, 256);
      for (int k = 0; k < 4; ++k)
        std::memcpy(profile_.curves[k].data(), context_->inkCurves[k], 256);
    }
  }
  // Needs no null check after a failed WC4Init, as WC4Close accepts a null context. It runs before
  // the members are destroyed, so the temporary directory still exists at this point.
  ~ConversionJob() { WC4Close(context_); }
  ConversionJob(const ConversionJob&) = delete;
  ConversionJob& operator=(const ConversionJob&) = delete;

  int16_t status() const { return status_; }
  ColorContext* context() { return context_; }
  const ReferenceProfile& profile() const { return profile_; }

 private:
  testsupport::TempDir dir_;
  JobSettings settings_{};
  ReferenceProfile profile_;
  ColorContext* context_ = nullptr;
  int16_t status_ = 0;
};

// Ink planes in modes 4, 6 and 7 from RGB and gray lines.
TEST(ConversionExports, LinesGiveTheReferencePlanes) {
  for (const uint32_t components : {4u, 6u, 7u}) {
    ConversionJob job(components, 0, 100 + components);
    ASSERT_EQ(job.status(), 0);
    // On success the call returns the conversion mode, which for these jobs equals the number of
    // components.
    ASSERT_EQ(WC4InitColorConversion(job.context(), INPUT_DIRECT, nullptr),
              static_cast<int16_t>(components));
    // The curves are not all identity: brightness and balances are in effect.
    EXPECT_NE(job.profile().curves[0][100], 100);
    ReferenceConverter reference(job.profile());
    std::mt19937 random(components);
    for (const SourceLayout& layout : testsupport::kSourceLayouts) {
      SCOPED_TRACE(testing::Message()
                   << "components " << components << " format " << layout.format);
      // For a layout with a gray channel the pixels are generated as grays, so that packing them
      // loses nothing the reference would see.
      const auto pixels = testsupport::MixedPixels(random, 500, layout.gray >= 0);
      const auto source = testsupport::PackPixels(pixels, layout, layout.bytes, random);
      // Seven planes are supplied in each mode, so a four-ink job that wrote plane 4 would be
      // caught.
      std::vector<std::vector<uint8_t>> planes(7, std::vector<uint8_t>(500, kUntouched));
      LineBuffers buffers{layout.format, source.data(), {}};
      for (int n = 0; n < 7; ++n) buffers.planes[n] = planes[n].data();
      // Width, start and end skip are read in their low 16 bits.
      ASSERT_EQ(WC4LineColorConversion(&buffers, 0x101F4, 0x70003, 0x10002, 0, job.context()), 0);
      // One BeginCall for each library call, ahead of its first Convert. The reference then starts
      // afresh at the same point as the library.
      reference.BeginCall();
      for (size_t i = 0; i < 500; ++i) {
        // The low halves of the arguments are width 500, start 3 and end skip 2, which leaves
        // pixels 3 to 497. The reference converts only these, in order, as the library does.
        const bool inRun = i >= 3 && i < 498;
        InkValues want{};
        if (inRun)
          want = reference.Convert(pixels[i].red, pixels[i].green, pixels[i].blue, components);
        for (uint32_t n = 0; n < 7; ++n) {
          ASSERT_EQ(planes[n][i], inRun && n < components ? want[n] : kUntouched)
              << "pixel " << i << " plane " << n;
        }
      }
    }
  }
}

// Chunky ink pixels in the layouts of each mode, and table-based RGB in the
// four-channel mode.
TEST(ConversionExports, BitmapsGiveTheReferencePixels) {
  struct Case {
    uint32_t components;
    uint32_t output;
    uint32_t bytes;
    // Entry n is the byte of an output pixel that receives channel n. PF_KYMC32 has {3, 2, 1, 0},
    // so channel 0 goes to byte 3.
    int offset[7];
    bool rgb;  // recomposed RGB at offsets red, green, blue
  };
  // The last case writes a six-ink layout from a seven-component job, so the channel count follows
  // the output format and not the job.
  const Case cases[] = {
      {4, PF_CMYK32, 4, {0, 1, 2, 3}, false},
      {4, PF_KYMC32, 4, {3, 2, 1, 0}, false},
      {4, PF_BGRX32, 4, {2, 1, 0}, true},
      {4, PF_RGB24, 3, {0, 1, 2}, true},
      {6, PF_INK6, 6, {0, 1, 2, 3, 4, 5}, false},
      {6, PF_INK6R, 6, {3, 2, 1, 0, 5, 4}, false},
      {7, PF_INK7, 7, {0, 1, 2, 3, 4, 5, 6}, false},
      {7, PF_INK7R, 7, {3, 2, 1, 0, 6, 5, 4}, false},
      {7, PF_INK6R, 6, {3, 2, 1, 0, 5, 4}, false},
  };
  std::mt19937 random(8);
  for (const Case& c : cases) {
    ConversionJob job(c.components, 0, 200 + c.components);
    ASSERT_EQ(job.status(), 0);
    ReferenceConverter reference(job.profile());
    for (const SourceLayout& layout : testsupport::kSourceLayouts) {
      SCOPED_TRACE(testing::Message() << "output " << c.output << " source " << layout.format);
      const auto pixels = testsupport::MixedPixels(random, 300, layout.gray >= 0);
      // Two filler bytes follow each source pixel. The same step, layout.bytes + 2, is passed to
      // the conversion, which must skip them. Calls elsewhere that pass a step of 0 use tightly
      // packed pixels.
      const auto source = testsupport::PackPixels(pixels, layout, layout.bytes + 2, random);
      std::vector<uint8_t> out(300 * c.bytes, kUntouched);
      ASSERT_EQ(WC4BitmapColorConversion(layout.format, c.output, source.data(), out.data(), 300, 5,
                                         0, static_cast<int32_t>(layout.bytes + 2), job.context()),
                0);
      reference.BeginCall();
      // Starts out as untouched bytes, so the comparison of whole buffers also covers the five
      // skipped pixels and the spare fourth byte of PF_BGRX32.
      std::vector<uint8_t> want(out.size(), kUntouched);
      // Table-based RGB is converted through four inks, so the three-byte and four-byte formats
      // both ask the reference for 4 channels.
      const uint32_t inkChannels = c.bytes == 7 ? 7 : c.bytes == 6 ? 6 : 4;
      for (size_t i = 5; i < 300; ++i) {
        InkValues v =
            reference.Convert(pixels[i].red, pixels[i].green, pixels[i].blue, inkChannels);
        if (c.rgb) {
          // Black is added to each colour and the sum is clipped before inverting: ink 200 with
          // black 100 gives 0, ink 40 with black 10 gives 205. The loop stops before v[3], so the
          // black amount stays intact for each channel.
          for (int n = 0; n < 3; ++n) v[n] = static_cast<uint8_t>(255 - std::min(255, v[n] + v[3]));
        }
        for (uint32_t n = 0; n < (c.rgb ? 3 : inkChannels); ++n) {
          want[i * c.bytes + static_cast<size_t>(c.offset[n])] = v[n];
        }
      }
      ASSERT_EQ(out, want);
    }
  }
}

// RGB output jobs (rgbOutput 1): curves only, and the pixel forms; the line
// conversion has nothing to offer them.
TEST(ConversionExports, RgbOutputJob) {
  ConversionJob job(4, 1, 300);
  ASSERT_EQ(job.status(), 0);
  // The input kind makes no difference in an RGB output job: kinds 0 to 4 report the same mode.
  for (uint32_t kind = 0; kind < 5; ++kind) {
    EXPECT_EQ(WC4InitColorConversion(job.context(), kind, nullptr), MODE_RGB);
  }
  uint8_t rgb[3] = {10, 20, 30};
  // The first four planes point at real memory, so the refusal comes from the job's mode and not
  // from a missing buffer.
  LineBuffers buffers{PF_RGB24, rgb, {rgb, rgb, rgb, rgb}};
  EXPECT_EQ(WC4LineColorConversion(&buffers, 1, 0, 0, 0, job.context()), ERR_INVALID);

  std::mt19937 random(30);
  const auto pixels = testsupport::MixedPixels(random, 200, false);
  // Entry 3 of kSourceLayouts has to be the PF_RGB24 layout, because the call below names that
  // format and passes a step of 0 for pixels three bytes apart.
  const auto source = testsupport::PackPixels(pixels, testsupport::kSourceLayouts[3], 3, random);
  std::vector<uint8_t> out(200 * 4, kUntouched);
  ASSERT_EQ(WC4BitmapColorConversion(PF_RGB24, PF_XRGB32, source.data(), out.data(), 200, 0, 0, 0,
                                     job.context()),
            0);
  for (size_t i = 0; i < 200; ++i) {
    const auto ink = testsupport::ReferenceInkLevels(job.profile(), pixels[i].red, pixels[i].green,
                                                     pixels[i].blue);
    // A white pixel at the very start of a call is expected as pure white, whatever the curves
    // would give. White at a later position goes through the curves like other colours.
    const bool initialWhite =
        i == 0 && pixels[i].red == 255 && pixels[i].green == 255 && pixels[i].blue == 255;
    for (int n = 0; n < 3; ++n) {
      const uint8_t want =
          initialWhite ? 255 : static_cast<uint8_t>(255 - std::min(255, ink[n] + ink[3]));
      // PF_XRGB32 keeps its colours in bytes 1 to 3. Byte 0 is unused and must not be written,
      // which is checked after the loop.
      ASSERT_EQ(out[i * 4 + 1 + static_cast<size_t>(n)], want) << i;
    }
    ASSERT_EQ(out[i * 4], kUntouched);
  }
  uint32_t result = 0;
  // The packed colour is 10, 20, 30 under a top byte of 0xFF. The expected result has a zero top
  // byte, so the input's top byte is neither used nor carried over.
  ASSERT_EQ(WC4PixelColorConversion(0, PF_XRGB32, 0xFF0A141E, &result, job.context()), 0);
  const auto ink = testsupport::ReferenceInkLevels(job.profile(), 10, 20, 30);
  const auto channel = [&](int n) {
    return static_cast<uint32_t>(255 - std::min(255, ink[n] + ink[3]));
  };
  EXPECT_EQ(result, channel(0) << 16 | channel(1) << 8 | channel(2));
  // White comes back exactly, matching the white first pixel of the bitmap form.
  ASSERT_EQ(WC4PixelColorConversion(0, PF_XRGB32, 0x00FFFFFF, &result, job.context()), 0);
  EXPECT_EQ(result, 0x00FFFFFFu);
  // An RGB output job refuses an ink format for packed colours.
  EXPECT_EQ(WC4PixelColorConversion(0, PF_CMYK32, 0, &result, job.context()), ERR_INVALID);
}

// Black-only jobs: gray lines and bitmaps give black amounts; lookups are
// refused because there is no ink table; the pixel form is format 22.
TEST(ConversionExports, BlackOnlyJob) {
  // The last argument sets adjustMode to 0 instead of the default 2, which the cmy values expected
  // below depend on.
  ConversionJob job(1, 0, 400, 0);
  ASSERT_EQ(job.status(), 0);
  EXPECT_EQ(WC4InitColorConversion(job.context(), INPUT_MONO, nullptr), MODE_MONO);
  std::vector<uint8_t> gray(256);
  // A ramp with each gray level once, so the pixel index below is also the gray value.
  for (int i = 0; i < 256; ++i) gray[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(256, kUntouched));
  LineBuffers buffers{PF_GRAY8, gray.data(), {}};
  for (int n = 0; n < 4; ++n) buffers.planes[n] = planes[n].data();
  ASSERT_EQ(WC4LineColorConversion(&buffers, 256, 0, 0, 0, job.context()), 0);
  std::vector<uint8_t> black(256);
  ASSERT_EQ(WC4BitmapColorConversion(PF_GRAY8, PF_BLACK8, gray.data(), black.data(), 256, 0, 0, 0,
                                     job.context()),
            0);
  // adjustMode 0 and cmy mode 0: the default cmy table, which starts 255, 254, 253, 251.
  EXPECT_EQ(job.profile().cmy[3], 251);
  for (int i = 0; i < 256; ++i) {
    // Gray passes through two tables, first cmy and then the black curve. Gray 3 becomes 251 and
    // then curves[3][251]. The line and bitmap forms must agree on it.
    const uint8_t want = job.profile().curves[3][job.profile().cmy[static_cast<size_t>(i)]];
    EXPECT_EQ(planes[3][static_cast<size_t>(i)], want);
    EXPECT_EQ(black[static_cast<size_t>(i)], want);
    // The line form writes black to plane 3 alone, even though plane 0 was supplied.
    EXPECT_EQ(planes[0][static_cast<size_t>(i)], kUntouched);
  }
  std::vector<uint8_t> out(16, kUntouched);
  EXPECT_EQ(WC4BitmapColorConversion(PF_RGB24, PF_CMYK32, gray.data(), out.data(), 4, 0, 0, 0,
                                     job.context()),
            ERR_INVALID);
  // A refused call must not have written part of its output.
  EXPECT_EQ(out, std::vector<uint8_t>(16, kUntouched));
  uint32_t result = 0;
  // The gray value travels in the top byte, here 0x80. The result returns there too, as 255 minus
  // the black amount, so it is a gray level again and not an ink amount. The lower bytes are zero.
  ASSERT_EQ(WC4PixelColorConversion(0, PF_GRAY32, 0x80000000, &result, job.context()), 0);
  EXPECT_EQ(result, static_cast<uint32_t>(255 - job.profile().curves[3][job.profile().cmy[0x80]])
                        << 24);
}

// Packed colours in a CMYK job, and the worked values of the white colour.
TEST(ConversionExports, CmykPixelForms) {
  ConversionJob job(4, 0, 500);
  ASSERT_EQ(job.status(), 0);
  const InkValues want = testsupport::ReferenceInk(job.profile(), 0x11, 0x22, 0x33, 4);
  uint32_t result = 0;
  // For this format the packed input reads as red, green, blue from bit 23 down, and the result
  // holds ink 0 in its top byte and black in its lowest.
  ASSERT_EQ(WC4PixelColorConversion(0, PF_CMYK32, 0x00112233, &result, job.context()), 0);
  EXPECT_EQ(result,
            uint32_t{want[0]} << 24 | uint32_t{want[1]} << 16 | uint32_t{want[2]} << 8 | want[3]);
  // PF_KYMC32 reverses both sides: red is in the low byte of the input, so 0x00332211 is the same
  // colour as above and `want` still applies, with black now in the top byte.
  ASSERT_EQ(WC4PixelColorConversion(0, PF_KYMC32, 0x00332211, &result, job.context()), 0);
  EXPECT_EQ(result,
            uint32_t{want[3]} << 24 | uint32_t{want[2]} << 16 | uint32_t{want[1]} << 8 | want[0]);
  ASSERT_EQ(WC4PixelColorConversion(0, PF_CMYK32, 0x00FFFFFF, &result, job.context()), 0);
  EXPECT_EQ(result, 0u);
  // Six inks of one byte each do not fit a 32-bit packed colour.
  EXPECT_EQ(WC4PixelColorConversion(0, PF_INK6, 0, &result, job.context()), ERR_INVALID);
  // Refused with an error even though a width of 0 leaves nothing to convert.
  EXPECT_EQ(WC4BitmapColorConversion(PF_RGB24, 14, nullptr, nullptr, 0, 0, 0, 0, job.context()),
            ERR_INVALID);
}

// Null buffers a call would use are refused with a status in every mode;
// planes the mode does not write may stay null (a black-only job writes
// plane 3 alone, so a host that set only plane 0 is told, not crashed).
TEST(ConversionExports, NullBuffersAreRefused) {
  struct Case {
    uint32_t components;
    int16_t rgbOutput;
    uint32_t format;
    // Planes the mode writes. Just these are given a buffer, and each is then removed in turn.
    std::vector<int> planesWritten;
  };
  const Case cases[] = {{1, 0, PF_GRAY8, {3}},
                        {4, 0, PF_RGB24, {0, 1, 2, 3}},
                        {6, 0, PF_GRAY8, {0, 1, 2, 3, 4, 5}},
                        {7, 0, PF_XRGB32, {0, 1, 2, 3, 4, 5, 6}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "components " << c.components);
    ConversionJob job(c.components, c.rgbOutput, 600 + c.components, c.components == 1 ? 0 : 2);
    ASSERT_EQ(job.status(), 0);
    // Four bytes per pixel cover the widest source format among the cases, PF_XRGB32.
    std::vector<uint8_t> source(64 * 4, 0x40);
    std::vector<std::vector<uint8_t>> planes(7, std::vector<uint8_t>(64, kUntouched));
    LineBuffers full{c.format, source.data(), {}};
    for (int n : c.planesWritten) full.planes[n] = planes[static_cast<size_t>(n)].data();
    // The complete call has to succeed first. Each refusal that follows can then be put down to
    // the one pointer taken away.
    EXPECT_EQ(WC4LineColorConversion(&full, 64, 0, 0, 0, job.context()), 0);
    for (int n : c.planesWritten) {
      // A fresh copy for each plane, so only one pointer is missing at a time.
      LineBuffers missing = full;
      missing.planes[n] = nullptr;
      EXPECT_EQ(WC4LineColorConversion(&missing, 64, 0, 0, 0, job.context()), ERR_INVALID)
          << "plane " << n;
    }
    // Also used for the empty run further down: width 5 with 3 skipped at each end leaves no
    // pixel, so the null source does not matter there.
    LineBuffers noSource = full;
    noSource.source = nullptr;
    EXPECT_EQ(WC4LineColorConversion(&noSource, 64, 0, 0, 0, job.context()), ERR_INVALID);
    EXPECT_EQ(WC4LineColorConversion(nullptr, 64, 0, 0, 0, job.context()), ERR_INVALID);
    EXPECT_EQ(WC4LineColorConversion(&full, 64, 0, 0, 0, nullptr), ERR_INVALID);
    // An empty run touches no buffer, so it needs none.
    EXPECT_EQ(WC4LineColorConversion(&noSource, 5, 3, 3, 0, job.context()), 0);

    // A black-only job refuses PF_CMYK32 outright, so it needs its own output format here.
    // Otherwise the null buffer would not be what is tested.
    const uint32_t output = c.components == 1 ? PF_BLACK8 : PF_CMYK32;
    std::vector<uint8_t> out(64 * 4);
    EXPECT_EQ(
        WC4BitmapColorConversion(c.format, output, nullptr, out.data(), 64, 0, 0, 0, job.context()),
        ERR_INVALID);
    EXPECT_EQ(WC4BitmapColorConversion(c.format, output, source.data(), nullptr, 64, 0, 0, 0,
                                       job.context()),
              ERR_INVALID);
    EXPECT_EQ(WC4PixelColorConversion(0, c.components == 1 ? PF_GRAY32 : PF_CMYK32, 0, nullptr,
                                      job.context()),
              ERR_INVALID);
    // The correction calls take the same context and have to refuse null buffers in each of these
    // jobs as well.
    EXPECT_EQ(WC4BitmapColorCorrection(PF_RGB24, nullptr, out.data(), 4, 0, 0, job.context()),
              ERR_INVALID);
    EXPECT_EQ(WC4PixelColorCorrection(0, 0, nullptr, job.context()), ERR_INVALID);
    // These two queries return a 32-bit value and not a status, so a null destination is reported
    // as 0.
    EXPECT_EQ(WC4GetProfileName(job.context(), nullptr, 0), 0u);
    EXPECT_EQ(WC4GetSearchData(job.context(), nullptr, 0), 0u);
  }
}

}  // namespace
