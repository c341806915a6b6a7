// Device-value images: separated samples are ink amounts as they stand,
// RGB and min-is-black ones light (their complements are the ink), 16-bit
// samples rounded to 8; layouts that are not device values are refused.
#include "deviceink.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>
#include <vector>

#include "tests/support/tempdir.h"

namespace dotprint {
namespace {

// Image tests go through Write, which turns a Layout and a list of samples into a two-pixel TIFF
// in a temporary directory; OpenDeviceImage then opens that file. Accepted layouts are read back
// through ReadRows and compared byte for byte, while refused ones are judged by the text left in
// the error string. The last test needs no file and hands SplitDeviceRow an array directly.
struct Layout {
  int samples = 4;
  int bits = 8;
  uint16_t photometric = PHOTOMETRIC_SEPARATED;
  bool tiled = false;
};

// Two pixels in one row; `values` are the samples of both.
void Write(const std::string& path, const Layout& l, const std::vector<uint16_t>& values) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (l.tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
    // The tile is larger than the 2 x 1 picture and stays zero, so `values` plays no part in a
    // tiled file.
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tiff)), 0);
    TIFFWriteTile(tiff, tile.data(), 0, 0, 0, 0);
  } else if (l.bits == 16) {
    TIFFWriteScanline(tiff, const_cast<uint16_t*>(values.data()), 0, 0);
  } else {
    std::vector<uint8_t> bytes(values.begin(), values.end());
    // The buffer is fitted to exactly one row: two pixels of four 1-bit samples take a single
    // byte, so the 16 zeros of the refusal test are cut down to one.
    bytes.resize(static_cast<size_t>(TIFFScanlineSize(tiff)), 0);
    TIFFWriteScanline(tiff, bytes.data(), 0, 0);
  }
  TIFFClose(tiff);
}

TEST(DeviceInk, SamplesBecomeInkAmounts) {
  struct Case {
    const char* name;
    Layout layout;
    std::vector<uint16_t> values;
    std::vector<uint8_t> ink;
  };
  // The 16-bit row shows the rounding: 32896 is 128 * 257 and gives 128, while 128 is just under
  // half of 257 and gives 0. Light samples are subtracted from 255, so RGB 100 becomes 155 and
  // gray 64 becomes 191; min-is-white samples pass unchanged.
  const Case cases[] = {
      {"CMYK",
       {4, 8, PHOTOMETRIC_SEPARATED},
       {0, 10, 200, 255, 1, 2, 3, 4},
       {0, 10, 200, 255, 1, 2, 3, 4}},
      {"six inks",
       {6, 8, PHOTOMETRIC_SEPARATED},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"16-bit CMYK",
       {4, 16, PHOTOMETRIC_SEPARATED},
       {0, 65535, 32896, 128, 257, 0, 0, 65535},
       {0, 255, 128, 0, 1, 0, 0, 255}},
      {"RGB", {3, 8, PHOTOMETRIC_RGB}, {255, 0, 100, 0, 255, 55}, {0, 255, 155, 255, 0, 200}},
      {"min-is-black", {1, 8, PHOTOMETRIC_MINISBLACK}, {255, 64}, {0, 191}},
      {"min-is-white", {1, 8, PHOTOMETRIC_MINISWHITE}, {255, 64}, {255, 64}},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    Write(dir.File("device.tif"), c.layout, c.values);
    std::string error;
    std::unique_ptr<RowSource> source = OpenDeviceImage(dir.File("device.tif"), &error);
    ASSERT_TRUE(source) << c.name << ": " << error;
    EXPECT_EQ(source->channels(), c.layout.samples) << c.name;
    std::vector<uint8_t> row(c.ink.size());
    ASSERT_TRUE(source->ReadRows(row.data(), 1)) << c.name << ": " << source->error();
    EXPECT_EQ(row, c.ink) << c.name;
    EXPECT_FALSE(source->ReadRows(row.data(), 1)) << c.name;  // past the last row
  }
}

TEST(DeviceInk, OtherLayoutsAreRefused) {
  struct Case {
    Layout layout;
    const char* what;
  };
  const Case cases[] = {
      {{4, 1, PHOTOMETRIC_SEPARATED}, "1-bit samples"},
      {{4, 8, PHOTOMETRIC_SEPARATED, true}, "tiled"},
      {{3, 8, PHOTOMETRIC_YCBCR}, "photometric"},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    Write(dir.File("device.tif"), c.layout, std::vector<uint16_t>(16, 0));
    std::string error;
    EXPECT_FALSE(OpenDeviceImage(dir.File("device.tif"), &error)) << c.what;
    // The fragment must occur in the message, so a refusal for a different reason fails the test.
    EXPECT_NE(error.find(c.what), std::string::npos) << error;
  }
  std::string error;
  // The temporary stream closes at the end of this statement, so the signature is on disk before
  // the file is opened.
  std::ofstream(dir.File("photo.png")) << "\x89PNG\r\n\x1a\n";
  EXPECT_FALSE(OpenDeviceImage(dir.File("photo.png"), &error));
  EXPECT_NE(error.find("TIFF"), std::string::npos) << error;
}

TEST(DeviceInk, RowsAreDealtToThePlanes) {
  const uint8_t row[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint8_t a[3], b[3], c[3];
  uint8_t* planes[] = {a, b, c};
  // Sample c of pixel x sits at row[3 * x + c] and lands in planes[c][x]: the value 5, at index 4,
  // is pixel 1 of plane b.
  SplitDeviceRow(row, 3, 3, planes);
  EXPECT_EQ(std::vector<uint8_t>(a, a + 3), (std::vector<uint8_t>{1, 4, 7}));
  EXPECT_EQ(std::vector<uint8_t>(b, b + 3), (std::vector<uint8_t>{2, 5, 8}));
  EXPECT_EQ(std::vector<uint8_t>(c, c + 3), (std::vector<uint8_t>{3, 6, 9}));
}

}  // namespace
}  // namespace dotprint
