// Dot pages as CUPS raster: one page per job, every ink a plane of each line
// (banded order: a line's black dots, then its cyan dots ...), at the bit
// depth of the set's widest component, in a colour space that names the inks
// in order: K, CMY, CMYK, KCMYcm, or DeviceN of the ink count in component
// order. Narrower components keep their values in the wider fields.
// Dot pairs of double-width jobs are written as 1-bit dots at twice the width
// and twice the horizontal resolution.
//
// The page is spooled to a temporary file and written out by Close, so a job
// that fails mid-page leaves no partial page in the stream.
#pragma once

#include <cups/raster.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dotsink.h"

namespace dotprint {

class RasterPageSink : public DotSink {
 public:
  // `input` is the page header of the page being printed (media, margins,
  // page size are kept); the resolutions are those the dots are printed at.
  // `setIdentifier` and `modelId` go into cupsInteger[0] and [1].
  RasterPageSink(cups_raster_t* out, const cups_page_header2_t& input, unsigned xdpi, unsigned ydpi,
                 uint32_t setIdentifier, int modelId);
  ~RasterPageSink() override;
  RasterPageSink(const RasterPageSink&) = delete;
  RasterPageSink& operator=(const RasterPageSink&) = delete;

  bool Open(const DotLayout& layout, std::string* error) override;
  bool WriteBand(const uint8_t* const* rows, const size_t* strides, int count,
                 std::string* error) override;
  bool Close(std::string* error) override;

  const cups_page_header2_t& header() const { return header_; }

 private:
  cups_raster_t* out_;
  cups_page_header2_t header_;
  std::FILE* spool_ = nullptr;
  std::vector<size_t> order_;               // layout plane of each output plane
  std::vector<int> widen_;                  // output bits / plane bits, per output plane
  std::vector<uint8_t> line_;               // one output line
  std::vector<std::vector<uint8_t>> wide_;  // per input bits: the bytes one input byte widens to
  size_t planeBytes_ = 0;
};

}  // namespace dotprint
