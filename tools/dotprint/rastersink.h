// Dot pages as CUPS raster: one page per job, every ink a plane of each line
// (banded order: a line's black dots, then its cyan dots ...), at the bit
// depth of the set's widest component, in a colour space that names the inks
// in order: K, CMY, CMYK, KCMYcm, or DeviceN of the ink count in component
// order. Narrower components keep their values in the wider fields.
// Dot pairs of double-width jobs are written as 1-bit dots at twice the width
// and twice the horizontal resolution.
//
// Each page is encoded while its bands come, in memory up to a budget and in
// a temporary file beyond it, and goes to the stream whole when it is
// closed: a job that fails mid-page leaves no partial page in the stream.
#pragma once

#include <cups/raster.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dotsink.h"

namespace dotprint {

// The encoded bytes of one page: in memory blocks while they fit `budget`
// bytes, then all of them in a temporary file.
class PageSpool {
 public:
  explicit PageSpool(size_t budget) : budget_(budget) {}
  ~PageSpool();
  PageSpool(const PageSpool&) = delete;
  PageSpool& operator=(const PageSpool&) = delete;

  // False (errno says why) when the bytes cannot be kept.
  bool Append(const unsigned char* bytes, size_t length);
  // Room for the next `length` bytes, to be filled and then kept with
  // Commit(length); null (errno says why) when there is none.
  unsigned char* Next(size_t length);
  bool Commit(size_t length);
  // Writes every byte kept to `fd` in large writes.
  bool WriteTo(int fd, std::string* error);
  size_t size() const { return size_; }
  bool inFile() const { return file_ != nullptr; }

 private:
  bool Spill();

  size_t budget_;
  size_t size_ = 0;
  struct Block {
    std::unique_ptr<unsigned char[]> bytes;
    size_t size, capacity;
  };
  std::vector<Block> blocks_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<unsigned char[]> staging_;  // what Next hands out once the page is in the file
  size_t stagingBytes_ = 0;
};

// A CUPS raster stream (version 3, uncompressed) on a file descriptor, to
// which whole encoded pages are added.
class RasterPageStream {
 public:
  explicit RasterPageStream(int fd) : fd_(fd) {}
  // Writes the encoded page (header and lines), after `sync`, the 4 bytes
  // the encoder began with, when the stream has no page yet.
  bool AddPage(PageSpool* page, const unsigned char* sync, std::string* error);

 private:
  int fd_;
  bool started_ = false;
};

class RasterPageSink : public DotSink {
 public:
  // `input` is the page header of the page being printed (media, margins,
  // page size are kept); the resolutions are those the dots are printed at.
  // `setIdentifier` and `modelId` go into cupsInteger[0] and [1].
  // The encoded page stays in memory up to `memoryBudget` bytes (an A4
  // page at 600 dpi of four 1-bit inks takes 17 MB, of 2-bit inks 35 MB).
  RasterPageSink(RasterPageStream* out, const cups_page_header2_t& input, unsigned xdpi,
                 unsigned ydpi, uint32_t setIdentifier, int modelId,
                 size_t memoryBudget = kPageMemory);
  static constexpr size_t kPageMemory = size_t{32} << 20;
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
  PageSpool spool_;
  unsigned char sync_[4] = {};  // the encoder's sync word, kept out of the page
  size_t syncBytes_ = 0;
  size_t lineBytes_ = 0;
  std::vector<size_t> order_;               // layout plane of each output plane
  std::vector<int> widen_;                  // output bits / plane bits, per output plane
  std::vector<std::vector<uint8_t>> wide_;  // per input bits: the bytes one input byte widens to
  size_t planeBytes_ = 0;
};

}  // namespace dotprint
