// One page of a CUPS or PWG raster stream as a row source: 8-bit RGB, sRGB,
// Adobe RGB, gray (white, sGray) or black, chunked. The page header comes
// from the stream and is checked before any row is read.
#pragma once

#include <cups/raster.h>

#include <string>
#include <vector>

#include "rowsource.h"

namespace dotprint {

// Empty when `header` describes a page this reader takes; else why not.
std::string CheckRasterHeader(const cups_page_header2_t& header);

class RasterPageSource : public RowSource {
 public:
  // `header` must have passed CheckRasterHeader; `page` counts from 1.
  RasterPageSource(cups_raster_t* raster, const cups_page_header2_t& header, int page);
  bool ReadRows(uint8_t* rows, int count) override;

 private:
  cups_raster_t* raster_;
  int page_;
  int row_ = 0;
  bool invert_;  // black (K) samples: 255 is full ink
};

// True when the file begins with a CUPS or PWG raster sync word.
bool IsRasterFile(const std::string& path);

// A raster stream read through libcups from a file descriptor, with
// `read` (and its `context`) when given, else read(2). It remembers how
// its input ended, so that a stream whose next page header libcups
// refuses is told apart from one that ends after its last page: libcups
// reports both as "no more pages".
class RasterInput {
 public:
  using Reader = ssize_t (*)(void* context, unsigned char* buffer, size_t length);
  explicit RasterInput(int fd, Reader read = nullptr, void* context = nullptr);
  ~RasterInput();
  RasterInput(const RasterInput&) = delete;
  RasterInput& operator=(const RasterInput&) = delete;

  // Reads the sync word; false with *error when the input is no raster stream.
  bool Open(std::string* error);
  cups_raster_t* raster() const { return raster_; }
  // After cupsRasterReadHeader2 found no header: true when the input ended
  // where a header would begin, false when bytes were left (libcups
  // refused them as a header), the read failed, or the input ended inside
  // a header.
  bool EndedCleanly() const;

 private:
  static ssize_t Read(void* input, unsigned char* buffer, size_t length);

  int fd_;
  Reader read_;
  void* context_;
  cups_raster_t* raster_ = nullptr;
  bool ended_ = false;     // a read found the end of the input
  bool failed_ = false;    // a read failed
  size_t endRequest_ = 0;  // bytes asked for by the read that found the end
};

}  // namespace dotprint
