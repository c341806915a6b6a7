// Image input: every reader returns the pixels that were written, as 8-bit
// gray or RGB rows, and broken or unknown files give messages, not crashes.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <random>

#include "databasewriter.h"
#include "pngwriter.h"
#include "rowsource.h"
#include "tests/support/tempdir.h"
#include "tests/tools/dotprint/jpegfile.h"

namespace dotprint {
namespace {

// Makes a synthetic picture, writes it in one of several formats, opens it through OpenImage and
// compares the decoded samples with the originals. Picture is the common form on both sides:
// interleaved 8-bit samples, row by row without padding. A table pairs each writer with the
// largest difference allowed, and one test runs through it. Separate tests handle tiled TIFF,
// palette PNG and broken files, which need other data or other expectations.
struct Picture {
  int width, height, channels;
  std::vector<uint8_t> pixels;
};

// Smooth content, so that the lossy JPEG round trip stays close.
Picture MakePicture(int width, int height, int channels) {
  Picture p{width, height, channels, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Width must be at least 2, or the division is by zero. The sum has to stay below 256 to
        // avoid a wrap that would break the smoothness: at 37 x 21 with three channels the largest
        // value is 150 + 40 + 40 = 230.
        p.pixels.push_back(static_cast<uint8_t>(x * 150 / (width - 1) + y * 2 + c * 20));
      }
    }
  }
  return p;
}

void WritePnm(const std::string& path, const Picture& p, bool plain, int maxval) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const char kind = p.channels == 3 ? (plain ? '3' : '6') : (plain ? '2' : '5');
  std::fprintf(f, "P%c\n# comment\n%d %d\n%d\n", kind, p.width, p.height, maxval);
  for (uint8_t v : p.pixels) {
    // Scales to the file's range: with maxval 255 the value is unchanged, with 65535 it is
    // multiplied by 257, so 200 becomes 51400. Binary samples above 255 take two bytes, high byte
    // first, as PNM requires.
    const int s = v * maxval / 255;
    if (plain) {
      std::fprintf(f, "%d ", s);
    } else if (maxval > 255) {
      std::fputc(s >> 8, f);
      std::fputc(s & 0xFF, f);
    } else {
      std::fputc(s, f);
    }
  }
  std::fclose(f);
}

void WriteTiff(const std::string& path, const Picture& p, bool tiled) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.channels);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  const size_t stride = static_cast<size_t>(p.width) * p.channels;
  if (!tiled) {
    // Three rows per strip spread the 21-row picture over seven strips, so reading has to cross
    // strip borders.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 3);
    for (int y = 0; y < p.height; ++y) {
      TIFFWriteScanline(t, const_cast<uint8_t*>(&p.pixels[stride * y]), y, 0);
    }
  } else {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    std::vector<uint8_t> tile(16 * 16 * p.channels);
    for (int ty = 0; ty < p.height; ty += 16) {
      for (int tx = 0; tx < p.width; tx += 16) {
        // The buffer is reused, so it is cleared before each tile; otherwise the part of an edge
        // tile outside the picture would hold samples of the previous one. At width 37 the third
        // tile column has only 5 real columns out of 16.
        std::fill(tile.begin(), tile.end(), 0);
        for (int y = ty; y < std::min(ty + 16, p.height); ++y) {
          for (int x = tx; x < std::min(tx + 16, p.width); ++x) {
            for (int c = 0; c < p.channels; ++c) {
              // The tile index is relative to the tile's corner, the picture index to the whole
              // image. For three channels, pixel (33, 17) lies in the tile at (32, 16) and starts
              // at (1 * 16 + 1) * 3 = 51.
              tile[((y - ty) * 16 + (x - tx)) * p.channels + c] =
                  p.pixels[stride * y + x * p.channels + c];
            }
          }
        }
        TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
      }
    }
  }
  TIFFClose(t);
}

void WriteJpeg(const std::string& path, const Picture& p) {
  WriteJpegFile(path, p.width, p.height, p.channels, p.channels == 3 ? JCS_RGB : JCS_GRAYSCALE,
                p.pixels.data());
}

void WritePng(const std::string& path, const Picture& p) {
  PngWriter w;
  // This writer handles RGB only. A failed ASSERT leaves just this helper, not the calling test,
  // which then goes on to open whatever file was left.
  ASSERT_EQ(p.channels, 3);
  ASSERT_TRUE(w.OpenRgb(path, p.width, p.height));
  for (int y = 0; y < p.height; ++y) ASSERT_TRUE(w.WriteRow(&p.pixels[p.width * 3 * y]));
  ASSERT_TRUE(w.Close());
}

// Reads the whole picture in uneven bands, as the pipeline does.
Picture ReadBack(RowSource& source) {
  Picture p{source.width(), source.height(), source.channels(), {}};
  p.pixels.resize(static_cast<size_t>(p.width) * p.height * p.channels);
  const size_t stride = static_cast<size_t>(p.width) * p.channels;
  // Bands grow by one row each time: for 21 rows they start at 0, 1, 3, 6, 10 and 15. This checks
  // that a reader keeps its position between calls and copes with bands that do not match strips
  // or tiles. The last band is trimmed to the rows left.
  for (int y = 0, band = 1; y < p.height; y += band, ++band) {
    const int rows = std::min(band, p.height - y);
    EXPECT_TRUE(source.ReadRows(&p.pixels[stride * y], rows)) << source.error();
  }
  return p;
}

// The tolerance is the largest difference allowed for a single sample, not an average. The write
// pointer takes only a path and a picture, so captureless lambdas fix the remaining arguments of
// the writers.
struct Case {
  const char* why;
  const char* file;
  int channels;
  int tolerance;
  void (*write)(const std::string&, const Picture&);
};

// clang-format off
const Case kCases[] = {
  {"PNG RGB",                  "a.png",  3, 0, WritePng},
  {"binary PPM",               "a.ppm",  3, 0, [](const std::string& f, const Picture& p) { WritePnm(f, p, false, 255); }},
  {"binary PGM",               "a.pgm",  1, 0, [](const std::string& f, const Picture& p) { WritePnm(f, p, false, 255); }},
  {"plain PPM",                "b.ppm",  3, 0, [](const std::string& f, const Picture& p) { WritePnm(f, p, true, 255); }},
  {"16-bit PGM rescaled",      "c.pgm",  1, 1, [](const std::string& f, const Picture& p) { WritePnm(f, p, false, 65535); }},
  {"TIFF RGB strips",          "a.tif",  3, 0, [](const std::string& f, const Picture& p) { WriteTiff(f, p, false); }},
  {"TIFF gray strips",         "b.tif",  1, 0, [](const std::string& f, const Picture& p) { WriteTiff(f, p, false); }},
  {"JPEG RGB",                 "a.jpg",  3, 12, WriteJpeg},
  {"JPEG gray",                "b.jpg",  1, 6, WriteJpeg},
};
// clang-format on

TEST(ImageIoTest, ReadersReturnThePixelsWritten) {
  testsupport::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    // Neither 37 nor 21 is a multiple of 8, so the JPEG cases also cover partly filled blocks at
    // the right and bottom edges.
    const Picture written = MakePicture(37, 21, c.channels);
    c.write(dir.File(c.file), written);
    std::string error;
    auto source = OpenImage(dir.File(c.file), &error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->width(), 37);
    EXPECT_EQ(source->height(), 21);
    EXPECT_EQ(source->channels(), c.channels);
    const Picture read = ReadBack(*source);
    ASSERT_EQ(read.pixels.size(), written.pixels.size());
    int worst = 0;
    for (size_t i = 0; i < read.pixels.size(); ++i) {
      worst = std::max(worst, std::abs(read.pixels[i] - written.pixels[i]));
    }
    EXPECT_LE(worst, c.tolerance);
    std::vector<uint8_t> extra(37 * 3);
    EXPECT_FALSE(source->ReadRows(extra.data(), 1)) << "reading past the last row must fail";
  }
}

TEST(ImageIoTest, TiledTiffComesThroughTheWholeImageDecoder) {
  testsupport::TempDir dir;
  const Picture written = MakePicture(37, 21, 3);
  WriteTiff(dir.File("tiled.tif"), written, true);
  std::string error;
  auto source = OpenImage(dir.File("tiled.tif"), &error);
  ASSERT_TRUE(source) << error;
  // Compared without tolerance, so a misplaced tile or padding showing up inside the picture fails
  // the test.
  EXPECT_EQ(ReadBack(*source).pixels, written.pixels);
}

TEST(ImageIoTest, PalettePngExpandsToRgb) {
  testsupport::TempDir dir;
  PngWriter w;
  ASSERT_TRUE(w.OpenPalette(dir.File("p.png"), 10, 2, 1, {{255, 255, 255}, {10, 20, 30}}));
  // One bit per pixel, highest bit first; ten pixels take two bytes and the low six bits of the
  // second are unused. 0xA0 is 10100000, so pixels 0 and 2 use palette entry 1. After expansion a
  // row is 30 bytes, hence the index 30 + 27 for pixel 9 of row 1.
  const uint8_t rows[2][2] = {{0xA0, 0x00}, {0xFF, 0xC0}};
  ASSERT_TRUE(w.WriteRow(rows[0]));
  ASSERT_TRUE(w.WriteRow(rows[1]));
  ASSERT_TRUE(w.Close());
  std::string error;
  auto source = OpenImage(dir.File("p.png"), &error);
  ASSERT_TRUE(source) << error;
  ASSERT_EQ(source->channels(), 3);
  const Picture p = ReadBack(*source);
  EXPECT_EQ(p.pixels[0], 10);   // pixel 0 has dot value 1
  EXPECT_EQ(p.pixels[3], 255);  // pixel 1 has 0
  EXPECT_EQ(p.pixels[6 + 2], 30);
  EXPECT_EQ(p.pixels[30 + 27], 10);  // row 1, pixel 9
}

TEST(ImageIoTest, BrokenFilesGiveMessages) {
  testsupport::TempDir dir;
  WritePng(dir.File("whole.png"), MakePicture(40, 30, 3));
  std::vector<uint8_t> bytes = dbwriter::ReadBytes(dir.File("whole.png"));
  bytes.resize(bytes.size() / 2);
  dbwriter::WriteBytes(dir.File("half.png"), bytes);
  dbwriter::WriteBytes(dir.File("text.png"),
                       {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
  // The header promises 4 x 4 RGB pixels, 48 bytes, but only two follow.
  dbwriter::WriteBytes(dir.File("short.ppm"),
                       {'P', '6', ' ', '4', ' ', '4', ' ', '2', '5', '5', ' ', 1, 2});

  std::string error;
  EXPECT_FALSE(OpenImage(dir.File("missing.png"), &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  EXPECT_FALSE(OpenImage(dir.File("text.png"), &error));
  EXPECT_NE(error.find("not a PNG, JPEG, TIFF, PNM or PAM"), std::string::npos) << error;

  // Both files have a complete header, so opening must succeed and the missing data must show up
  // in ReadRows. The message then comes from the source itself, not from the string given to
  // OpenImage.
  for (const char* name : {"half.png", "short.ppm"}) {
    SCOPED_TRACE(name);
    auto source = OpenImage(dir.File(name), &error);
    ASSERT_TRUE(source) << error;
    std::vector<uint8_t> rows(static_cast<size_t>(source->width()) * 3 * source->height());
    EXPECT_FALSE(source->ReadRows(rows.data(), source->height()));
    EXPECT_FALSE(source->error().empty());
  }
}

}  // namespace
}  // namespace dotprint
