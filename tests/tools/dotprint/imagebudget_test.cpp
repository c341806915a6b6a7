// Image readers against their budget: a small file that declares a huge
// picture is refused before anything of that size is allocated, with the
// limit and its option named; a chunk that declares more than the budget is
// refused before libpng allocates it; damaged JPEG data fails as in other formats.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "databasewriter.h"
#include "rowsource.h"
#include "tests/support/tempdir.h"

namespace dotprint {
namespace {

// Builds image files as byte vectors, writes each to a temporary directory and hands it to
// OpenImage, so the readers meet the bytes as they would from disk. The PNG and TIFF builders
// assemble the structures by hand because the declared sizes must disagree with the data that
// follows. JPEGs are encoded by libjpeg first, then patched in the header, cut short or
// overwritten. One test looks for the refusal message under given limits; the other reads damaged
// files twice, with warnOnDamage off and on.
void PutBE32(std::vector<uint8_t>* b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b->push_back(static_cast<uint8_t>(v >> s));
}

void PngChunk(std::vector<uint8_t>* b, const char* type, const std::vector<uint8_t>& data) {
  // The length field counts the data alone, while the CRC covers the four type bytes and the data,
  // which is why both are gathered in body first. A chunk with empty data, such as IEND, still has
  // a CRC over its type.
  PutBE32(b, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  b->insert(b->end(), body.begin(), body.end());
  PutBE32(b, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// An interlaced RGB PNG header declaring width x height, with a few bytes of data.
std::vector<uint8_t> InterlacedPng(uint32_t width, uint32_t height) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBE32(&header, width);
  PutBE32(&header, height);
  // After the two sizes come bit depth 8, colour type 2 (RGB), compression 0, filter 0 and
  // interlace 1. Interlacing makes this the case that has to be decoded whole.
  header.insert(header.end(), {8, 2, 0, 0, 1});
  PngChunk(&b, "IHDR", header);
  PngChunk(&b, "IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  PngChunk(&b, "IEND", {});
  return b;
}

// A little-endian TIFF of 16-bit RGB, one deflated strip of every row.
std::vector<uint8_t> SixteenBitTiff(uint32_t width, uint32_t height) {
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto u16 = [&](uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  const auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  struct Tag {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // Offsets are worked out before anything is written: the directory starts at 8 and takes a
  // 2-byte count, nine 12-byte entries and a 4-byte next offset, so bitsAt is 122. Three 16-bit
  // depths follow, so stripAt is 128. Adding a tag means changing entries too, or both offsets
  // point to the wrong place.
  const uint32_t entries = 9, bitsAt = 8 + 2 + 12 * entries + 4, stripAt = bitsAt + 6;
  const Tag tags[] = {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 3, bitsAt},
                      {259, 3, 1, 8},     {262, 3, 1, 2},      {273, 4, 1, stripAt},
                      {277, 3, 1, 3},     {278, 4, 1, height}, {279, 4, 1, 16}};
  u16(entries);
  for (const Tag& t : tags) {
    u16(t.tag);
    u16(t.type);
    u32(t.count);
    // A SHORT value sits in the first two bytes of this field, which little-endian u32 gives for
    // small numbers. The three bit depths need six bytes and do not fit, so tag 258 stores their
    // offset instead.
    u32(t.value);
  }
  u32(0);
  u16(16);
  u16(16);
  u16(16);
  b.insert(b.end(), {0x78, 0x9C, 0x63, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0});
  return b;
}

// A JPEG of smooth gray written by libjpeg; progressive on request.
std::vector<uint8_t> Jpeg(int width, int height, bool progressive) {
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  // libjpeg allocates the buffer, and out and size are final only after jpeg_finish_compress. The
  // buffer belongs to the caller, so it is copied and freed below; jpeg_destroy_compress does not
  // release it.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>(x * 3 + y);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// The same JPEG declaring another size in its frame header.
std::vector<uint8_t> Resized(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  // Searches from behind the start marker for a baseline (C0) or progressive (C2) frame header.
  // Marker, length and precision take five bytes, then come height and width, high byte first:
  // 8000 is stored as 0x1F, 0x40. The scan data keeps its old size, and without a match the copy
  // is returned unchanged.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  }
  return jpeg;
}

// A 2 x 2 PNG whose next chunk, a suggested palette, declares `length`
// bytes and holds a few.
std::vector<uint8_t> PngWithLongChunk(uint32_t length) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBE32(&header, 2);
  PutBE32(&header, 2);
  header.insert(header.end(), {8, 2, 0, 0, 0});
  PngChunk(&b, "IHDR", header);
  // Written by hand because PngChunk would record the true length. The file ends after five data
  // bytes, with no CRC, so only the declared length can cause the refusal.
  PutBE32(&b, length);
  b.insert(b.end(), {'s', 'P', 'L', 'T', 'p', 'a', 'l', 0, 8});
  return b;
}

ImageLimits Limits(uint64_t maxPixels, uint64_t maxMegabytes) {
  ImageLimits limits;
  limits.maxPixels = maxPixels;
  limits.maxBytes = maxMegabytes << 20;
  return limits;
}

TEST(ImageBudgetTest, DeclaredSizesBeyondTheBudgetAreRefused) {
  struct Case {
    const char* why;
    std::vector<uint8_t> file;
    ImageLimits limits;
    const char* message;
  };
  const std::vector<uint8_t> pnmHeader = {'P', '6', ' ', '2', '0', '0', '0', '0', ' ', '2',
                                          '0', '0', '0', '0', ' ', '2', '5', '5', '\n'};
  // Where the memory limit is under test, Limits raises the pixel limit so that the pixel check
  // does not answer first. The PNG needs 32767 x 100000 x 3 bytes, about 9375 MB, for its samples
  // alone. The progressive JPEG has 8000 x 8000 coefficients of 2 bytes, 128000000 bytes or 123 MB
  // rounded up.
  const Case cases[] = {
      {"interlaced PNG, pixels", InterlacedPng(32767, 100000), {}, "(--max-pixels)"},
      {"interlaced PNG, memory", InterlacedPng(32767, 100000), Limits(uint64_t{1} << 40, 512),
       "an interlaced PNG decoded whole needs 9376 MB, more than the 512 MB allowed"},
      {"16-bit TIFF strip", SixteenBitTiff(32767, 8000), {}, "a TIFF strip or tile needs"},
      {"progressive JPEG", Resized(Jpeg(64, 64, true), 8000, 8000), Limits(1u << 30, 64),
       "a progressive JPEG (decoded whole) needs 123 MB, more than the 64 MB allowed"},
      {"JPEG, pixels", Resized(Jpeg(64, 64, false), 32000, 32000), {}, "(--max-pixels)"},
      {"PNM, pixels", pnmHeader, {}, "20000 x 20000 = 400000000 pixels is more than the"},
      {"PNG chunk declaring 1.8 GB",
       PngWithLongChunk(0x70000000u),
       {},
       "bytes at once, more than the 536870912 one reader may use"},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The same name without an extension serves all formats, so the reader has to recognise the
    // format from the content.
    dbwriter::WriteBytes(dir.File("image"), c.file);
    std::string error;
    EXPECT_FALSE(OpenImage(dir.File("image"), &error, c.limits));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(ImageBudgetTest, DamagedJpegFailsOrWarns) {
  const std::vector<uint8_t> whole = Jpeg(96, 96, false);
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
  std::vector<uint8_t> garbage = whole;
  for (size_t i = garbage.size() / 2; i < garbage.size() / 2 + 40; ++i)
    garbage[i] = static_cast<uint8_t>(i * 37);
  std::vector<uint8_t> progressiveCut = Jpeg(96, 96, true);
  progressiveCut.resize(progressiveCut.size() * 2 / 3);
  testsupport::TempDir dir;
  for (const auto& [why, file] : {std::pair<const char*, const std::vector<uint8_t>&>{"cut", cut},
                                  {"garbage scan", garbage},
                                  {"progressive, cut", progressiveCut}}) {
    SCOPED_TRACE(why);
    dbwriter::WriteBytes(dir.File("damaged.jpg"), file);
    for (const bool warn : {false, true}) {
      ImageLimits limits;
      limits.warnOnDamage = warn;
      std::string error;
      // Without warnOnDamage the failure may come from opening or from reading, and error is taken
      // from whichever stage failed. With it, both must succeed, since read has to equal warn. One
      // byte per pixel is enough for rows because the pictures are gray.
      auto source = OpenImage(dir.File("damaged.jpg"), &error, limits);
      bool read = false;
      if (source) {
        std::vector<uint8_t> rows(static_cast<size_t>(source->width()) * source->height());
        read = source->ReadRows(rows.data(), source->height());
        error = source->error();
      }
      EXPECT_EQ(read, warn) << error;
      if (!warn) {
        EXPECT_NE(error.find("damaged data"), std::string::npos) << error;
      }
    }
  }
}

}  // namespace
}  // namespace dotprint
