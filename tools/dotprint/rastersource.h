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

}  // namespace dotprint
