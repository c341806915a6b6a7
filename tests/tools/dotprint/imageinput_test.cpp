// Image inputs beyond plain 8-bit RGB: CMYK refused alike in every format,
// PBM and PAM, orientation applied, extra TIFF pages named, 16-bit samples
// rounded to 8, embedded ICC profiles converted. Every image is made here.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "rowsource.h"
#include "tests/support/tempdir.h"
#include "tests/tools/dotprint/jpegfile.h"

namespace dotprint {
namespace {

// What a TIFF holds: samples row by row (8 or 16 bits), its photometric
// kind, orientation and profile, and how many pages (each the same).
struct TiffImage {
  int width = 2, height = 2, samples = 3, bits = 8;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  std::vector<uint16_t> values;
  std::vector<uint8_t> icc;
  int pages = 1;
};

void WriteTiff(const std::string& path, const TiffImage& image) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (int page = 0; page < image.pages; ++page) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, image.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, image.samples);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, image.photometric);
    TIFFSetField(t, TIFFTAG_ORIENTATION, image.orientation);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    if (image.pages > 1) TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    if (!image.icc.empty()) {
      TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(image.icc.size()),
                   image.icc.data());
    }
    const size_t row = static_cast<size_t>(image.width * image.samples);
    for (int y = 0; y < image.height; ++y) {
      std::vector<uint8_t> bytes;
      for (size_t i = 0; i < row; ++i) {
        const uint16_t v = image.values[row * static_cast<size_t>(y) + i];
        if (image.bits == 16) {
          bytes.resize(bytes.size() + 2);
          std::memcpy(&bytes[bytes.size() - 2], &v, 2);  // host order, as libtiff expects
        } else {
          bytes.push_back(static_cast<uint8_t>(v));
        }
      }
      ASSERT_EQ(TIFFWriteScanline(t, bytes.data(), static_cast<uint32_t>(y), 0), 1);
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
}

// All rows of an opened image.
std::vector<uint8_t> ReadAll(RowSource& source) {
  std::vector<uint8_t> rows(static_cast<size_t>(source.width()) *
                            static_cast<size_t>(source.channels()) *
                            static_cast<size_t>(source.height()));
  EXPECT_TRUE(source.ReadRows(rows.data(), source.height())) << source.error();
  return rows;
}

void WriteText(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A JPEG of 16 x 8 pixels (or CMYK), with optional APP1 and APP2 data.
void WriteJpeg(const std::string& path, bool cmyk, const std::vector<uint8_t>& exif,
               const std::vector<uint8_t>& icc) {
  // Left half black, right half white.
  const int components = cmyk ? 4 : 3;
  std::vector<uint8_t> pixels;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) pixels.insert(pixels.end(), components, x < 8 ? 0 : 255);
  }
  WriteJpegFile(path, 16, 8, components, cmyk ? JCS_CMYK : JCS_RGB, pixels.data(), exif, icc);
}

// An EXIF block holding only an orientation, little-endian.
std::vector<uint8_t> ExifWithOrientation(uint8_t orientation) {
  return {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42,          0, 8, 0, 0, 0,  // header, IFD at 8
          1,    0,                                                           // one entry
          0x12, 0x01, 3,   0,   1, 0, 0,   0,   orientation, 0, 0, 0,        // orientation, SHORT
          0,    0,    0,   0};                                               // no next IFD
}

// An RGB profile with the sRGB primaries and a linear tone curve, as bytes.
std::vector<uint8_t> LinearRgbProfile() {
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsFreeToneCurve(linear);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsCloseProfile(p);
  return bytes;
}

// A 2 x 1 RGB PNG with an eXIf chunk and an iCCP profile.
void WritePng(const std::string& path, const uint8_t (&pixels)[6], std::vector<uint8_t> exif,
              const std::vector<uint8_t>& icc) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_iCCP(png, info, "linear", PNG_COMPRESSION_TYPE_BASE, icc.data(),
               static_cast<png_uint_32>(icc.size()));
  // The chunk holds the TIFF structure without the marker's "Exif\0\0".
  png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size() - 6), exif.data() + 6);
  png_write_info(png, info);
  png_write_row(png, pixels);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

TEST(ImageInput, PngOrientationAndProfileAreApplied) {
  testsupport::TempDir dir;
  const uint8_t pixels[6] = {50, 50, 50, 255, 255, 255};
  WritePng(dir.File("turned.png"), pixels, ExifWithOrientation(3), LinearRgbProfile());
  std::string error;
  auto source = OpenImage(dir.File("turned.png"), &error);
  ASSERT_TRUE(source) << error;
  EXPECT_TRUE(source->warnings().empty());
  const std::vector<uint8_t> seen = ReadAll(*source);
  ASSERT_EQ(seen.size(), 6u);
  // Turned half a turn: white first; linear 50 is sRGB 124 or so.
  for (int c = 0; c < 3; ++c) {
    EXPECT_GT(seen[static_cast<size_t>(c)], 250);
    EXPECT_NEAR(seen[static_cast<size_t>(3 + c)], 124, 3);
  }
}

TEST(ImageInput, CmykIsRefusedAlikeInEveryFormat) {
  testsupport::TempDir dir;
  WriteJpeg(dir.File("cmyk.jpg"), true, {}, {});
  TiffImage tiff;
  tiff.samples = 4;
  tiff.photometric = PHOTOMETRIC_SEPARATED;
  tiff.values.assign(16, 100);
  WriteTiff(dir.File("cmyk.tif"), tiff);
  WriteText(dir.File("cmyk.pam"),
            "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n" +
                std::string(4, '\x10'));
  for (const char* name : {"cmyk.jpg", "cmyk.tif", "cmyk.pam"}) {
    std::string error;
    EXPECT_FALSE(OpenImage(dir.File(name), &error)) << name;
    EXPECT_NE(error.find(dir.File(name) + ": a CMYK "), std::string::npos) << error;
    EXPECT_NE(error.find("convert the image to RGB"), std::string::npos) << error;
  }
}

TEST(ImageInput, BitmapsAndPamGiveTheirPixels) {
  testsupport::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    int channels;
    std::vector<uint8_t> pixels;
  };
  const Case cases[] = {
      // 1 is black; rows are padded to whole bytes.
      {"binary.pbm", std::string("P4\n3 2\n") + '\xA0' + '\x40', 1, {0, 255, 0, 255, 0, 255}},
      {"plain.pbm", "P1\n# comment\n3 2\n101\n0 1 0\n", 1, {0, 255, 0, 255, 0, 255}},
      {"gray.pam",
       "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x10\xF0",
       1,
       {0x10, 0xF0}},
      // Alpha 0 is white paper; 16-bit samples are scaled.
      {"rgba.pam",
       "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
           std::string("\xFF\xFF\x00\x00\x80\x00\xFF\xFF", 8) + std::string(8, '\0'),
       3,
       {255, 0, 128, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir.File(c.name), c.bytes);
    std::string error;
    auto source = OpenImage(dir.File(c.name), &error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->channels(), c.channels);
    EXPECT_EQ(ReadAll(*source), c.pixels);
  }
  // The refused dimension is named.
  WriteText(dir.File("tall.pgm"), "P5 4 2000000 255\n");
  std::string error;
  EXPECT_FALSE(OpenImage(dir.File("tall.pgm"), &error));
  EXPECT_NE(error.find("the height must be 1 to 1000000 rows"), std::string::npos) << error;
}

TEST(ImageInput, OrientationIsApplied) {
  testsupport::TempDir dir;
  // Stored 3 x 2 gray: 1 2 3 / 4 5 6. Each orientation as seen.
  struct Case {
    uint16_t orientation;
    int width;
    std::vector<uint8_t> seen;
  };
  const Case cases[] = {
      {1, 3, {1, 2, 3, 4, 5, 6}}, {2, 3, {3, 2, 1, 6, 5, 4}}, {3, 3, {6, 5, 4, 3, 2, 1}},
      {4, 3, {4, 5, 6, 1, 2, 3}}, {5, 2, {1, 4, 2, 5, 3, 6}}, {6, 2, {4, 1, 5, 2, 6, 3}},
      {7, 2, {6, 3, 5, 2, 4, 1}}, {8, 2, {3, 6, 2, 5, 1, 4}},
  };
  for (const Case& c : cases) {
    for (int bits : {8, 16}) {  // the scanline reader and libtiff's whole-image decoder
      SCOPED_TRACE(std::to_string(c.orientation) + " at " + std::to_string(bits) + " bits");
      TiffImage tiff;
      tiff.width = 3;
      tiff.samples = 1;
      tiff.bits = bits;
      tiff.photometric = PHOTOMETRIC_MINISBLACK;
      tiff.orientation = c.orientation;
      for (uint16_t v = 1; v <= 6; ++v) tiff.values.push_back(bits == 16 ? v * 257 : v);
      WriteTiff(dir.File("o.tif"), tiff);
      std::string error;
      auto source = OpenImage(dir.File("o.tif"), &error);
      ASSERT_TRUE(source) << error;
      EXPECT_EQ(source->width(), c.width);
      EXPECT_EQ(source->channels(), 1);  // 16-bit gray stays gray
      EXPECT_EQ(ReadAll(*source), c.seen);
    }
  }
  // JPEG through its EXIF block: turned a quarter clockwise, the black left
  // half becomes the top half.
  WriteJpeg(dir.File("turned.jpg"), false, ExifWithOrientation(6), {});
  std::string error;
  auto jpeg = OpenImage(dir.File("turned.jpg"), &error);
  ASSERT_TRUE(jpeg) << error;
  ASSERT_EQ(jpeg->width(), 8);
  ASSERT_EQ(jpeg->height(), 16);
  const std::vector<uint8_t> rows = ReadAll(*jpeg);
  EXPECT_LT(rows[0], 20);                 // top row, black
  EXPECT_GT(rows[rows.size() - 1], 235);  // bottom row, white
}

TEST(ImageInput, SixteenBitSamplesAreRoundedToEight) {
  testsupport::TempDir dir;
  TiffImage tiff;
  tiff.width = 1;
  tiff.height = 1;
  tiff.bits = 16;
  tiff.values = {65535, 32896, 0};  // 32896 = 128 * 257
  WriteTiff(dir.File("deep.tif"), tiff);
  std::string error;
  auto source = OpenImage(dir.File("deep.tif"), &error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->channels(), 3);
  EXPECT_EQ(ReadAll(*source), (std::vector<uint8_t>{255, 128, 0}));
}

TEST(ImageInput, LaterTiffPagesAreNamedInAWarning) {
  testsupport::TempDir dir;
  TiffImage tiff;
  tiff.values.assign(12, 7);
  tiff.pages = 3;
  WriteTiff(dir.File("pages.tif"), tiff);
  std::string error;
  auto source = OpenImage(dir.File("pages.tif"), &error);
  ASSERT_TRUE(source) << error;
  ASSERT_EQ(source->warnings().size(), 1u);
  EXPECT_EQ(source->warnings()[0],
            "the TIFF has 3 pages; only page 1 is printed (pages 2 and 3 left out)");
  EXPECT_EQ(ReadAll(*source), std::vector<uint8_t>(12, 7));
}

TEST(ImageInput, EmbeddedProfilesAreConvertedToSrgb) {
  testsupport::TempDir dir;
  const std::vector<uint8_t> linear = LinearRgbProfile();
  struct Case {
    const char* name;
    std::vector<uint8_t> icc;
    int samples;
    const char* warning;  // "": converted
  };
  const Case cases[] = {
      {"linear.tif", linear, 3, ""},
      {"broken.tif",
       {1, 2, 3, 4, 5, 6, 7, 8},
       3,
       "the embedded ICC profile is not used (it cannot"},
      {"gray.tif", linear, 1, "another colour space than the gray pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffImage tiff;
    tiff.width = tiff.height = 1;
    tiff.samples = c.samples;
    tiff.photometric = c.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    tiff.values.assign(static_cast<size_t>(c.samples), 50);
    tiff.icc = c.icc;
    WriteTiff(dir.File(c.name), tiff);
    std::string error;
    auto source = OpenImage(dir.File(c.name), &error);
    ASSERT_TRUE(source) << error;
    const std::vector<uint8_t> pixel = ReadAll(*source);
    if (*c.warning == '\0') {
      // Linear 50/255 is sRGB 0.46: 124 or so.
      EXPECT_TRUE(source->warnings().empty());
      for (uint8_t v : pixel) EXPECT_NEAR(v, 124, 3);
    } else {
      ASSERT_EQ(source->warnings().size(), 1u);
      EXPECT_NE(source->warnings()[0].find(c.warning), std::string::npos) << source->warnings()[0];
      for (uint8_t v : pixel) EXPECT_EQ(v, 50);
    }
  }
  // JPEG carries its profile in APP2 markers; 0 and 255 stay where they are.
  WriteJpeg(dir.File("linear.jpg"), false, {}, linear);
  std::string error;
  auto jpeg = OpenImage(dir.File("linear.jpg"), &error);
  ASSERT_TRUE(jpeg) << error;
  EXPECT_TRUE(jpeg->warnings().empty());
  const std::vector<uint8_t> rows = ReadAll(*jpeg);
  EXPECT_LT(rows[0], 5);
  EXPECT_GT(rows[3 * 15], 250);
}

}  // namespace
}  // namespace dotprint
