// Dot pages as CUPS raster: one page per job, every ink a plane of each line
// (banded order: a line's black dots, then its cyan dots ...), at the bit
// depth of the set's widest component, in a colour space that names the inks
// in order: K, CMY, CMYK, KCMYcm, or DeviceN of the ink count in component
// order. Narrower components keep their values in the wider fields.
// Dot pairs of double-width jobs are written as 1-bit dots at twice the width
// and twice the horizontal resolution.
//
// Each page is encoded into a temporary file while its bands come, and goes
// to the stream whole when it is closed: a job that fails mid-page leaves
// no partial page in the stream.
#pragma once

#include <cups/raster.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dotsink.h"

namespace dotprint {

// A CUPS raster stream (compressed, version 2) on a file descriptor, to which
// whole encoded pages are added.
class RasterPageStream {
 public:
  explicit RasterPageStream(int fd) : fd_(fd) {}
  // Copies the encoded page in `page` (header and lines), after `sync`, the
  // 4 bytes the encoder began with, when the stream has no page yet.
  bool AddPage(std::FILE* page, const unsigned char* sync, std::string* error);

 private:
  int fd_;
  bool started_ = false;
};

class RasterPageSink : public DotSink {
 public:
  // `input` is the page header of the page being printed (media, margins,
  // page size are kept); the resolutions are those the dots are printed at.
  // `setIdentifier` and `modelId` go into cupsInteger[0] and [1].
  RasterPageSink(RasterPageStream* out, const cups_page_header2_t& input, unsigned xdpi,
                 unsigned ydpi, uint32_t setIdentifier, int modelId);
  ~RasterPageSink() override;
  RasterPageSink(const RasterPageSink&) = delete;
  RasterPageSink& operator=(const RasterPageSink&) = delete;

  bool Open(const DotLayout& layout, std::string* error) override;
  bool WriteBand(const uint8_t* const* rows, const size_t* strides, int count,
                 std::string* error) override;
  bool Close(std::string* error) override;

  const cups_page_header2_t& header() const { return header_; }

 private:
  static ssize_t Spool(void* sink, unsigned char* bytes, size_t length);

  RasterPageStream* out_;
  cups_page_header2_t header_;
  std::FILE* spool_ = nullptr;
  cups_raster_t* encoder_ = nullptr;  // writes into spool_
  unsigned char sync_[4] = {};        // the encoder's sync word, kept out of the page
  size_t syncBytes_ = 0;
  std::vector<size_t> order_;               // layout plane of each output plane
  std::vector<int> widen_;                  // output bits / plane bits, per output plane
  std::vector<uint8_t> line_;               // one output line
  std::vector<std::vector<uint8_t>> wide_;  // per input bits: the bytes one input byte widens to
  size_t planeBytes_ = 0;
};

}  // namespace dotprint
