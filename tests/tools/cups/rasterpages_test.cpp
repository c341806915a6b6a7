// Raster pages in and out: the dot page header names the inks in order and
// holds every value unchanged (widened where a set mixes depths), a failed
// page leaves nothing in the stream, the page reader refuses headers it
// cannot read and streams that end early, and a stream's pages each print
// with the settings of their own header.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "rasterjob.h"
#include "rastersink.h"
#include "rastersource.h"
#include "tests/support/tempdir.h"

namespace dotprint {
namespace {

// Writes raster pages to temporary files or to memory, through the sink under test or through
// libcups itself, and reads them back to compare headers and pixels. InputHeader supplies a plain
// 8-bit page header, which tests change where they need to, and ReadBack gathers what a sink
// wrote. Later tests send a stream of two pages through PrintRasterStream with the sample
// database, and end streams in different ways to see whether RasterInput notices. A file's writing
// descriptor is closed before the file is read again.
cups_page_header2_t InputHeader(unsigned width, unsigned height, cups_cspace_t space) {
  cups_page_header2_t h;
  // Fields not set below stay zero, so a value found in an output header was put there on purpose.
  std::memset(&h, 0, sizeof h);
  const unsigned channels = space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB ? 3 : 1;
  h.cupsWidth = width;
  h.cupsHeight = height;
  h.cupsBitsPerColor = 8;
  h.cupsBitsPerPixel = 8 * channels;
  // Lines are packed without padding: 40 RGB pixels take 120 bytes, 25 gray ones take 25.
  h.cupsBytesPerLine = width * channels;
  h.cupsColorSpace = space;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.HWResolution[0] = h.HWResolution[1] = 300;
  std::snprintf(h.cupsPageSizeName, sizeof h.cupsPageSizeName, "A6");
  return h;
}

// The header is that of the last page read and is set only if there was one, so check pages first.
// The lines of all pages follow one another in a single list.
struct Written {
  cups_page_header2_t header;
  std::vector<std::vector<uint8_t>> lines;
  int pages = 0;
};

Written ReadBack(const std::string& path) {
  Written w;
  const int fd = open(path.c_str(), O_RDONLY);
  cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t h;
  // libcups returns 0 both at the end and for a header it refuses, so the caller has to compare
  // the page count with what it expects.
  while (cupsRasterReadHeader2(r, &h) != 0) {
    ++w.pages;
    w.header = h;
    for (unsigned y = 0; y < w.header.cupsHeight; ++y) {
      std::vector<uint8_t> line(w.header.cupsBytesPerLine);
      EXPECT_EQ(cupsRasterReadPixels(r, line.data(), w.header.cupsBytesPerLine),
                w.header.cupsBytesPerLine);
      w.lines.push_back(line);
    }
  }
  cupsRasterClose(r);
  close(fd);
  return w;
}

// One page layout and the output it must give. The vectors components, bits and rows run in
// parallel, one entry per plane; outBits is the single depth that all planes share in the output.
struct SinkCase {
  const char* why;
  std::vector<int> components;
  std::vector<int> bits;
  bool twoDots;
  cups_cspace_t space;
  unsigned outBits;
  const char* inks;
  // Line 0 of each plane in component order, then the expected output line.
  std::vector<std::vector<uint8_t>> rows;
  // The output is banded: one plane's bytes for the line, then the next plane's. Widening keeps
  // the number, not the share of full scale: 0xE4 holds the 2-bit values 3, 2, 1, 0 and becomes
  // 0x32, 0x10 in 4-bit fields.
  std::vector<uint8_t> line;
};

// Width 4 pixels, one line.
const SinkCase kSinkCases[] = {
    {"black only", {3}, {1}, false, CUPS_CSPACE_K, 1, "K", {{0xA0}}, {0xA0}},
    {"four inks in component order",
     {0, 1, 2, 3},
     {2, 2, 2, 2},
     false,
     CUPS_CSPACE_CMYK,
     2,
     "CMYK",
     {{0x1B}, {0x2C}, {0x3D}, {0x4E}},
     {0x1B, 0x2C, 0x3D, 0x4E}},
    {"six inks: black first",
     {0, 1, 2, 3, 4, 5},
     {1, 1, 1, 1, 1, 1},
     false,
     CUPS_CSPACE_KCMYcm,
     1,
     "KCMYcm",
     {{0x10}, {0x20}, {0x30}, {0x40}, {0x50}, {0x60}},
     {0x40, 0x10, 0x20, 0x30, 0x50, 0x60}},
    {"seven inks of two depths: the 2-bit values keep their value in 4-bit fields",
     {0, 1, 2, 3, 4, 5, 6},
     {2, 2, 2, 2, 4, 4, 4},
     false,
     CUPS_CSPACE_DEVICE7,
     4,
     "CMYKcmk",
     {{0xE4}, {0x1B}, {0x00}, {0xFF}, {0x12, 0x34}, {0xAB, 0xCD}, {0xF0, 0x0F}},
     {0x32, 0x10, 0x01, 0x23, 0x00, 0x00, 0x33, 0x33, 0x12, 0x34, 0xAB, 0xCD, 0xF0, 0x0F}},
    {"dot pairs: 1-bit dots at twice the width",
     {0, 1, 2, 3},
     {2, 2, 2, 2},
     true,
     CUPS_CSPACE_CMYK,
     1,
     "CMYK",
     {{0x81}, {0x42}, {0x24}, {0x18}},
     {0x81, 0x42, 0x24, 0x18}},
};

TEST(RasterPageSink, HeaderNamesTheInksAndLinesHoldEveryValue) {
  for (const SinkCase& c : kSinkCases) {
    SCOPED_TRACE(c.why);
    testsupport::TempDir dir;
    const std::string path = dir.File("dots.ras");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    RasterPageStream out(fd);
    DotLayout layout;
    layout.width = 4;
    layout.height = 1;
    for (size_t i = 0; i < c.components.size(); ++i) {
      // Every plane has the same name, so the ink letters expected in the header cannot come from
      // it; only the component number tells the planes apart.
      layout.planes.push_back({c.components[i], "ink", c.bits[i], c.twoDots, {0, 0, 0}, ""});
    }
    // The input header says RGB at 300 dpi. The sink must replace colour space, depth and
    // resolution by those of the dots, yet carry the page size name over. For dot pairs only the
    // horizontal resolution doubles.
    RasterPageSink sink(&out, InputHeader(4, 1, CUPS_CSPACE_RGB), c.twoDots ? 600 : 300, 300, 0x20,
                        1);
    std::string error;
    ASSERT_TRUE(sink.Open(layout, &error)) << error;
    std::vector<const uint8_t*> rows;
    std::vector<size_t> strides;
    for (const std::vector<uint8_t>& r : c.rows) {
      rows.push_back(r.data());
      strides.push_back(r.size());
    }
    // One pointer and one stride for each plane, in the order of layout.planes, then the number of
    // rows in the band.
    ASSERT_TRUE(sink.WriteBand(rows.data(), strides.data(), 1, &error)) << error;
    ASSERT_TRUE(sink.Close(&error)) << error;
    close(fd);

    const Written w = ReadBack(path);
    ASSERT_EQ(w.pages, 1);
    EXPECT_EQ(w.header.cupsColorSpace, c.space);
    EXPECT_EQ(w.header.cupsColorOrder, CUPS_ORDER_BANDED);
    EXPECT_EQ(w.header.cupsNumColors, c.components.size());
    EXPECT_EQ(w.header.cupsBitsPerColor, c.outBits);
    // With dot pairs each of the 4 pixels becomes two dots side by side, so the 2-bit input byte
    // is passed on as eight 1-bit dots.
    EXPECT_EQ(w.header.cupsWidth, c.twoDots ? 8u : 4u);
    EXPECT_EQ(w.header.HWResolution[0], c.twoDots ? 600u : 300u);
    EXPECT_STREQ(w.header.cupsMarkerType, c.inks);
    EXPECT_STREQ(w.header.cupsPageSizeName, "A6");
    EXPECT_EQ(w.header.cupsInteger[0], 0x20u);
    ASSERT_EQ(w.lines.size(), 1u);
    EXPECT_EQ(w.lines[0], c.line);
  }
}

TEST(RasterPageSink, APageThatIsNotClosedLeavesNothingInTheStream) {
  testsupport::TempDir dir;
  const std::string path = dir.File("dots.ras");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  RasterPageStream out(fd);
  {
    // The block ends the sink's life without a call to Close, as happens when a job fails.
    DotLayout layout;
    layout.width = 8;
    layout.height = 2;
    layout.planes.push_back({3, "black", 1, false, {0, 0, 0}, ""});
    RasterPageSink sink(&out, InputHeader(8, 2, CUPS_CSPACE_W), 300, 300, 0, 1);
    std::string error;
    ASSERT_TRUE(sink.Open(layout, &error));
    const uint8_t row = 0xFF;
    const uint8_t* rows[] = {&row};
    const size_t strides[] = {1};
    // One row of the two that the layout promises; at 1 bit, 8 pixels fill exactly one byte.
    ASSERT_TRUE(sink.WriteBand(rows, strides, 1, &error));
  }  // the job failed before the second line
  close(fd);
  // Zero bytes means that not even the mark that opens a raster stream was written, let alone the
  // page header.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// A page is kept in memory up to a budget and in a temporary file beyond it;
// the stream gets the same bytes either way, and two pages in a row.
TEST(RasterPageSink, PagesOverTheMemoryBudgetGoToAFileAndComeOutTheSame) {
  // A page here is 4 planes of 16 bytes by 37 lines, 2368 bytes in all. So 1000 runs out in the
  // middle of the page, and 1 and 0 run out at once.
  const size_t budgets[] = {RasterPageSink::kPageMemory, 1000, 1, 0};
  std::vector<uint8_t> first;
  for (const size_t budget : budgets) {
    SCOPED_TRACE(budget);
    testsupport::TempDir dir;
    const std::string path = dir.File("dots.ras");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    RasterPageStream out(fd);
    // Each page has a sink of its own, while the stream is shared. A second page shows whether
    // anything of the first is left behind.
    for (int page = 0; page < 2; ++page) {
      DotLayout layout;
      layout.width = 61;
      layout.height = 37;
      for (int c = 0; c < 4; ++c) layout.planes.push_back({c, "ink", 2, false, {0, 0, 0}, ""});
      RasterPageSink sink(&out, InputHeader(61, 37, CUPS_CSPACE_RGB), 300, 300, 0x20, 1, budget);
      std::string error;
      ASSERT_TRUE(sink.Open(layout, &error)) << error;
      // 61 pixels of 2 bits are 122 bits, rounded up to 16 bytes. The odd width leaves unused bits
      // at the end of each row.
      const size_t stride = (61 * 2 + 7) / 8;
      std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(stride * 37));
      for (size_t c = 0; c < 4; ++c) {
        // Planes differ by 11 and pages by 5, so swapped planes or pages change the bytes. Byte 1
        // of plane 2 on page 1 is 37 + 22 + 5 = 64.
        for (size_t i = 0; i < planes[c].size(); ++i)
          planes[c][i] = static_cast<uint8_t>(i * 37 + c * 11 + static_cast<size_t>(page) * 5);
      }
      for (int y = 0; y < 37; y += 8) {
        // Bands start at 0, 8, 16, 24 and 32; the last holds only 5 rows.
        const int rows = std::min(8, 37 - y);
        std::vector<const uint8_t*> at;
        for (const std::vector<uint8_t>& p : planes) at.push_back(p.data() + stride * y);
        const std::vector<size_t> strides(4, stride);
        ASSERT_TRUE(sink.WriteBand(at.data(), strides.data(), rows, &error)) << error;
      }
      ASSERT_TRUE(sink.Close(&error)) << error;
    }
    close(fd);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> bytes(std::filesystem::file_size(path));
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    // The first budget supplies the reference and is the one read back through libcups, with 2
    // pages of 37 lines giving 74. The other budgets have to match it byte for byte.
    if (first.empty()) {
      first = bytes;
      const Written w = ReadBack(path);
      EXPECT_EQ(w.pages, 2);
      EXPECT_EQ(w.lines.size(), 74u);
    }
    EXPECT_EQ(bytes, first);
  }
}

TEST(RasterHeader, PagesTheReaderCannotTakeAreRefusedWithTheReason) {
  // Each case spoils a header that passes as it stands, and the message must contain the words in
  // says.
  struct Case {
    const char* why;
    void (*spoil)(cups_page_header2_t*);
    const char* says;
  };
  const Case cases[] = {
      {"CMYK input", [](cups_page_header2_t* h) { h->cupsColorSpace = CUPS_CSPACE_CMYK; },
       "colour space 6"},
      {"16-bit samples",
       [](cups_page_header2_t* h) {
         h->cupsBitsPerColor = 16;
         // Changed along with the depth so that 3 samples of 16 bits still add up. The line length
         // stays at 30 bytes, and the message must name the depth all the same.
         h->cupsBitsPerPixel = 48;
       },
       "16 bits per colour"},
      {"planar input", [](cups_page_header2_t* h) { h->cupsColorOrder = CUPS_ORDER_PLANAR; },
       "colour order 2"},
      // A stream may hold numbers that are no value of the header's enumerations.
      {"colour order out of range",
       [](cups_page_header2_t* h) {
         const unsigned order = 32;
         // Copying the bytes puts a number into the enumeration that a cast might not be allowed
         // to produce.
         std::memcpy(&h->cupsColorOrder, &order, sizeof order);
       },
       "colour order 32"},
      {"colour space out of range",
       [](cups_page_header2_t* h) {
         // The message prints it in decimal, as 74565.
         const unsigned space = 0x12345;
         std::memcpy(&h->cupsColorSpace, &space, sizeof space);
       },
       "colour space 74565"},
      {"no width", [](cups_page_header2_t* h) { h->cupsWidth = 0; }, "0 pixels wide"},
      {"too wide", [](cups_page_header2_t* h) { h->cupsWidth = 40000; }, "40000 pixels wide"},
      {"no lines", [](cups_page_header2_t* h) { h->cupsHeight = 0; }, "0 lines high"},
      {"line length off", [](cups_page_header2_t* h) { h->cupsBytesPerLine += 1; },
       "bytes per line"},
      {"no resolution", [](cups_page_header2_t* h) { h->HWResolution[1] = 0; }, "resolution 0 dpi"},
  };
  // An empty string means the header is accepted. Without these two checks, a refusal below might
  // not be due to the spoilt field.
  EXPECT_EQ(CheckRasterHeader(InputHeader(10, 10, CUPS_CSPACE_RGB)), "");
  EXPECT_EQ(CheckRasterHeader(InputHeader(10, 10, CUPS_CSPACE_SW)), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    cups_page_header2_t h = InputHeader(10, 10, CUPS_CSPACE_RGB);
    c.spoil(&h);
    EXPECT_NE(CheckRasterHeader(h).find(c.says), std::string::npos) << CheckRasterHeader(h);
  }
}

TEST(RasterPageSource, ReadsRowsAndSaysWhereAStreamEnds) {
  testsupport::TempDir dir;
  const std::string path = dir.File("page.ras");
  // Three pixels by four lines, of which only two get written.
  cups_page_header2_t header = InputHeader(3, 4, CUPS_CSPACE_K);
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    cups_raster_t* out = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    ASSERT_NE(cupsRasterWriteHeader2(out, &header), 0u);
    uint8_t line[3] = {0, 100, 255};
    for (int y = 0; y < 2; ++y) cupsRasterWritePixels(out, line, 3);  // two of four lines
    cupsRasterClose(out);
    close(fd);
  }
  EXPECT_TRUE(IsRasterFile(path));
  const int fd = open(path.c_str(), O_RDONLY);
  cups_raster_t* in = cupsRasterOpen(fd, CUPS_RASTER_READ);
  // The header has to be read first, since the source starts at the pixels that follow it. Its
  // last argument is the page number that the error message names.
  ASSERT_NE(cupsRasterReadHeader2(in, &header), 0u);
  ASSERT_EQ(CheckRasterHeader(header), "");
  RasterPageSource source(in, header, 1);
  EXPECT_EQ(source.channels(), 1);
  // Room for two rows of 3 one-channel pixels.
  uint8_t rows[6];
  ASSERT_TRUE(source.ReadRows(rows, 2));
  // Black samples are ink amounts: as gray, 255 is white.
  EXPECT_EQ(std::vector<uint8_t>(rows, rows + 3), (std::vector<uint8_t>{255, 155, 0}));
  EXPECT_FALSE(source.ReadRows(rows, 2));
  EXPECT_EQ(source.error(), "the stream ends inside page 1 at line 2 of 4");
  cupsRasterClose(in);
  close(fd);
}

}  // namespace
}  // namespace dotprint

namespace dotprint {
namespace {

// Returns nothing because the ASSERT macros leave a function by a plain return. A failed ASSERT
// ends only that call, and the other mode still runs.
void PrintTwoPages(cups_mode_t mode);

// Every page with the settings of its own header: size, colour space and
// resolution change from page to page, and each comes out at its own; CUPS
// and PWG raster alike.
TEST(RasterStream, EveryPageWithItsOwnHeader) {
  for (const cups_mode_t mode : {CUPS_RASTER_WRITE_COMPRESSED, CUPS_RASTER_WRITE_PWG}) {
    SCOPED_TRACE(mode == CUPS_RASTER_WRITE_PWG ? "PWG raster" : "CUPS raster");
    PrintTwoPages(mode);
  }
}

// Writes two unlike pages with libcups, prints them as one job, then reads the output and compares
// each header with the page it came from.
void PrintTwoPages(cups_mode_t mode) {
  testsupport::TempDir dir;
  const std::string in = dir.File("in.ras"), out = dir.File("out.ras");
  struct Page {
    unsigned width, height, dpi;
    cups_cspace_t space;
  };
  const Page pages[] = {{40, 30, 300, CUPS_CSPACE_SRGB}, {25, 10, 150, CUPS_CSPACE_SW}};
  {
    const int fd = open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    cups_raster_t* r = cupsRasterOpen(fd, mode);
    for (const Page& p : pages) {
      cups_page_header2_t h = InputHeader(p.width, p.height, p.space);
      // Replaces the 300 dpi of InputHeader, which would be wrong for the second page.
      h.HWResolution[0] = h.HWResolution[1] = p.dpi;
      ASSERT_NE(cupsRasterWriteHeader2(r, &h), 0u);
      std::vector<uint8_t> line(h.cupsBytesPerLine);
      for (unsigned y = 0; y < p.height; ++y) {
        for (size_t x = 0; x < line.size(); ++x) line[x] = static_cast<uint8_t>(x * 7 + y * 13);
        cupsRasterWritePixels(r, line.data(), h.cupsBytesPerLine);
      }
    }
    cupsRasterClose(r);
    close(fd);
  }
  Catalog catalog;
  std::string error;
  ASSERT_TRUE(ReadCatalog(SAMPLE_DATABASE, &catalog, &error)) << error;
  const std::filesystem::path database(SAMPLE_DATABASE);
  RasterJob job;
  // The job keeps a pointer, so the catalog has to outlive it.
  job.catalog = &catalog;
  job.options.model = catalog.models.front().modelId;
  job.databaseName = database.filename().string();
  job.databaseDir = database.parent_path().string();
  job.threads = 2;
  int done = 0;
  // Called with the number of the page just done, counted from 1. The first page arrives as 3
  // channels and the second as 1, which shows that the colour space was taken from each header
  // anew.
  job.pageDone = [&done](int page, const RowSource& source, const JobChoice&, const PipelineResult&,
                         std::string*) {
    done = page;
    EXPECT_EQ(source.channels(), page == 1 ? 3 : 1);
    return true;
  };
  const int inFd = open(in.c_str(), O_RDONLY), outFd = open(out.c_str(), O_WRONLY | O_CREAT, 0644);
  {
    // The block ends the reader and the stream before their descriptors are closed.
    RasterInput reader(inFd);
    ASSERT_TRUE(reader.Open(&error)) << error;
    RasterPageStream stream(outFd);
    // The result is the number of pages printed.
    EXPECT_EQ(PrintRasterStream(&reader, &stream, job, &error), 2) << error;
  }
  close(inFd);
  close(outFd);
  EXPECT_EQ(done, 2);

  const int fd = open(out.c_str(), O_RDONLY);
  cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t h;
  for (const Page& p : pages) {
    ASSERT_NE(cupsRasterReadHeader2(r, &h), 0u);
    EXPECT_EQ(h.cupsWidth, p.width);
    EXPECT_EQ(h.cupsHeight, p.height);
    EXPECT_EQ(h.HWResolution[0], p.dpi);
    // CMYK for both pages, the gray one included, since this header describes the dots and not the
    // input.
    EXPECT_EQ(h.cupsColorSpace, CUPS_CSPACE_CMYK);
    EXPECT_EQ(h.cupsInteger[0], catalog.models.front().sets.front().identifier);
    std::vector<uint8_t> line(h.cupsBytesPerLine);
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
      // The pixels are read although not compared: the next header starts only after the last line
      // of this page.
      ASSERT_EQ(cupsRasterReadPixels(r, line.data(), h.cupsBytesPerLine), h.cupsBytesPerLine);
    }
  }
  // Nothing may follow the second page.
  EXPECT_EQ(cupsRasterReadHeader2(r, &h), 0u);
  cupsRasterClose(r);
  close(fd);
}

// A stream of `pages` small gray pages in `mode`.
std::vector<uint8_t> GrayStream(cups_mode_t mode, int pages) {
  std::vector<uint8_t> bytes;
  // libcups takes a plain function and a context pointer, so the lambda captures nothing and gets
  // the vector through the first parameter. Returning the full length reports that everything was
  // written.
  auto append = [](void* to, unsigned char* data, size_t length) -> ssize_t {
    auto* v = static_cast<std::vector<uint8_t>*>(to);
    v->insert(v->end(), data, data + length);
    return static_cast<ssize_t>(length);
  };
  cups_raster_t* r = cupsRasterOpenIO(append, &bytes, mode);
  for (int p = 0; p < pages; ++p) {
    cups_page_header2_t h = InputHeader(9, 3, CUPS_CSPACE_SW);
    cupsRasterWriteHeader2(r, &h);
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
      std::vector<uint8_t> line(h.cupsBytesPerLine, static_cast<uint8_t>(p * 50 + y));
      cupsRasterWritePixels(r, line.data(), h.cupsBytesPerLine);
    }
  }
  cupsRasterClose(r);
  return bytes;
}

// How a stream ends: after its last page, or in bytes that libcups reads
// as no page. libcups says "no more pages" either way; the input tells
// them apart, so that a job never ends quietly with pages missing.
TEST(RasterInput, TellsTheEndOfTheLastPageFromBytesThatAreNoPage) {
  // readable counts the pages before libcups gives up, and clean is what EndedCleanly must say
  // afterwards.
  struct Case {
    const char* why;
    cups_mode_t mode;
    int pages;
    std::vector<uint8_t> (*spoil)(std::vector<uint8_t>);
    int readable;  // pages libcups returns
    bool clean;
  };
  using Bytes = std::vector<uint8_t>;
  const Case cases[] = {
      {"compressed, two pages", CUPS_RASTER_WRITE_COMPRESSED, 2, [](Bytes b) { return b; }, 2,
       true},
      {"uncompressed, two pages", CUPS_RASTER_WRITE, 2, [](Bytes b) { return b; }, 2, true},
      {"PWG, three pages", CUPS_RASTER_WRITE_PWG, 3, [](Bytes b) { return b; }, 3, true},
      {"a header's worth of zeros after the page", CUPS_RASTER_WRITE_COMPRESSED, 1,
       [](Bytes b) {
         // As long as a real header, so the read itself does not run short; it is the content that
         // makes no page.
         b.resize(b.size() + sizeof(cups_page_header2_t), 0);
         return b;
       },
       1, false},
      {"the second header cut short", CUPS_RASTER_WRITE_COMPRESSED, 2,
       [](Bytes b) {
         // A two-page stream is 4 opening bytes plus two equal pages, so the second header starts
         // 2 bytes past the middle. This leaves 198 bytes of it.
         b.resize(b.size() / 2 + 200);
         return b;
       },
       1, false},
      {"the second header cut short, uncompressed", CUPS_RASTER_WRITE, 2,
       [](Bytes b) {
         b.resize(b.size() / 2 + 200);
         return b;
       },
       1, false},
      {"a second header whose line length libcups refuses", CUPS_RASTER_WRITE_COMPRESSED, 2,
       [](Bytes b) {
         // cupsBytesPerLine of the second header, in host order as written.
         const size_t at = b.size() / 2 + 2 + offsetof(cups_page_header2_t, cupsBytesPerLine);
         // Some 3.8 billion bytes, where a line of this stream has 9.
         const uint32_t huge = 0xE5680000u;
         std::memcpy(b.data() + at, &huge, 4);
         return b;
       },
       1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Bytes bytes = c.spoil(GrayStream(c.mode, c.pages));
    testsupport::TempDir dir;
    const std::string path = dir.File("in.ras");
    {
      std::FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
      std::fclose(f);
    }
    const int fd = open(path.c_str(), O_RDONLY);
    RasterInput in(fd);
    std::string error;
    ASSERT_TRUE(in.Open(&error)) << error;
    int pages = 0;
    cups_page_header2_t h;
    // libcups reads through the input's own raster handle, and EndedCleanly is asked only once no
    // further header comes.
    while (cupsRasterReadHeader2(in.raster(), &h) != 0) {
      ++pages;
      std::vector<uint8_t> line(h.cupsBytesPerLine);
      // Every line has to be taken, or the next header read would start among the pixels.
      for (unsigned y = 0; y < h.cupsHeight; ++y)
        ASSERT_EQ(cupsRasterReadPixels(in.raster(), line.data(), h.cupsBytesPerLine),
                  h.cupsBytesPerLine);
    }
    EXPECT_EQ(pages, c.readable);
    EXPECT_EQ(in.EndedCleanly(), c.clean);
    close(fd);
  }
}

}  // namespace
}  // namespace dotprint
