#include "rastersource.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dotprint {
namespace {

// The header's enumerated fields as the numbers the stream holds: a
// stream may hold any number there, which is no value of the enumeration.
unsigned RawField(const cups_cspace_t& field) {
  unsigned value;
  std::memcpy(&value, &field, sizeof value);
  return value;
}
unsigned RawField(const cups_order_t& field) {
  unsigned value;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

int ChannelsOf(unsigned space) {
  switch (space) {
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_ADOBERGB:
      return 3;
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_SW:
    case CUPS_CSPACE_K:
      return 1;
    default:
      return 0;
  }
}

// Pages taller than this are refused rather than read for hours.
constexpr unsigned kMaxLines = 1u << 20;

}  // namespace

std::string CheckRasterHeader(const cups_page_header2_t& h) {
  const int channels = ChannelsOf(RawField(h.cupsColorSpace));
  if (channels == 0) {
    return "colour space " + std::to_string(RawField(h.cupsColorSpace)) +
           " is not RGB, sRGB, Adobe RGB, gray or black";
  }
  if (h.cupsBitsPerColor != 8 || h.cupsBitsPerPixel != 8u * static_cast<unsigned>(channels)) {
    return std::to_string(h.cupsBitsPerColor) + " bits per colour, " +
           std::to_string(h.cupsBitsPerPixel) + " per pixel; only 8 bits per colour are read";
  }
  if (RawField(h.cupsColorOrder) != CUPS_ORDER_CHUNKED) {
    return "colour order " + std::to_string(RawField(h.cupsColorOrder)) +
           "; only chunked pixels are read";
  }
  if (h.cupsWidth < 1 || h.cupsWidth > 32767) {
    return "the page is " + std::to_string(h.cupsWidth) +
           " pixels wide; the libraries take lines of 1 to 32767 pixels";
  }
  if (h.cupsHeight < 1 || h.cupsHeight > kMaxLines) {
    return "the page is " + std::to_string(h.cupsHeight) + " lines high (1 to " +
           std::to_string(kMaxLines) + " are taken)";
  }
  if (h.cupsBytesPerLine != h.cupsWidth * static_cast<unsigned>(channels)) {
    return "the header gives " + std::to_string(h.cupsBytesPerLine) + " bytes per line for " +
           std::to_string(h.cupsWidth) + " pixels of " + std::to_string(channels) + " bytes";
  }
  for (unsigned r : h.HWResolution) {
    if (r < 1 || r > 16383) return "resolution " + std::to_string(r) + " dpi is out of range";
  }
  return "";
}

RasterPageSource::RasterPageSource(cups_raster_t* raster, const cups_page_header2_t& header,
                                   int page)
    : RowSource(static_cast<int>(header.cupsWidth), static_cast<int>(header.cupsHeight),
                ChannelsOf(RawField(header.cupsColorSpace)), "CUPS raster"),
      raster_(raster),
      page_(page),
      invert_(RawField(header.cupsColorSpace) == CUPS_CSPACE_K) {}

bool RasterPageSource::ReadRows(uint8_t* rows, int count) {
  const unsigned bytes = static_cast<unsigned>(width() * channels());
  for (int r = 0; r < count; ++r, ++row_) {
    uint8_t* row = rows + static_cast<size_t>(bytes) * static_cast<size_t>(r);
    if (cupsRasterReadPixels(raster_, row, bytes) != bytes) {
      return Fail("the stream ends inside page " + std::to_string(page_) + " at line " +
                  std::to_string(row_) + " of " + std::to_string(height()));
    }
    if (invert_) {
      for (unsigned x = 0; x < bytes; ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
    }
  }
  return true;
}

bool IsRasterFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char sync[4] = {};
  const size_t got = std::fread(sync, 1, sizeof sync, file);
  std::fclose(file);
  if (got != sizeof sync) return false;
  for (const char* word : {"RaSt", "tSaR", "RaS2", "2SaR", "RaS3", "3SaR"}) {
    if (std::memcmp(sync, word, 4) == 0) return true;
  }
  return false;
}

RasterInput::RasterInput(int fd, Reader read, void* context)
    : fd_(fd), read_(read), context_(context) {}

RasterInput::~RasterInput() {
  if (raster_ != nullptr) cupsRasterClose(raster_);
}

bool RasterInput::Open(std::string* error) {
  raster_ = cupsRasterOpenIO(Read, this, CUPS_RASTER_READ);
  if (raster_ != nullptr) return true;
  const char* why = cupsRasterErrorString();
  *error = std::string("not a raster stream") +
           (why != nullptr && *why != '\0' ? std::string(": ") + why : "");
  while (!error->empty() && error->back() == '\n') error->pop_back();
  return false;
}

ssize_t RasterInput::Read(void* input, unsigned char* buffer, size_t length) {
  RasterInput& in = *static_cast<RasterInput*>(input);
  ssize_t got;
  if (in.read_ != nullptr) {
    got = in.read_(in.context_, buffer, length);
  } else {
    do {
      got = read(in.fd_, buffer, length);
    } while (got < 0 && errno == EINTR);
  }
  if (got < 0) in.failed_ = true;
  if (got == 0 && !in.ended_) {
    in.ended_ = true;
    in.endRequest_ = length;
  }
  return got;
}

bool RasterInput::EndedCleanly() const {
  if (failed_ || !ended_) return false;
  // At a page boundary libcups asks for a whole header (CUPS raster 2 and
  // 3 and PWG: 1796 bytes; version 1: 420; the 32 of the other kind it
  // reads), or refills its buffer (64 KiB at least). A request for the rest
  // of a header means the input ended inside it. The few cut within a
  // header's last 15 bytes look like a refill and pass as an end.
  return endRequest_ == sizeof(cups_page_header2_t) || endRequest_ == sizeof(cups_page_header_t) ||
         endRequest_ == 32 || endRequest_ >= 65536;
}

}  // namespace dotprint
