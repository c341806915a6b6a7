#include "rastersource.h"

#include <cstdio>
#include <cstring>

namespace dotprint {
namespace {

int ChannelsOf(cups_cspace_t space) {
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
  const int channels = ChannelsOf(h.cupsColorSpace);
  if (channels == 0) {
    return "colour space " + std::to_string(h.cupsColorSpace) +
           " is not RGB, sRGB, Adobe RGB, gray or black";
  }
  if (h.cupsBitsPerColor != 8 || h.cupsBitsPerPixel != 8u * static_cast<unsigned>(channels)) {
    return std::to_string(h.cupsBitsPerColor) + " bits per colour, " +
           std::to_string(h.cupsBitsPerPixel) + " per pixel; only 8 bits per colour are read";
  }
  if (h.cupsColorOrder != CUPS_ORDER_CHUNKED) {
    return "colour order " + std::to_string(h.cupsColorOrder) + "; only chunked pixels are read";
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
                ChannelsOf(header.cupsColorSpace), "CUPS raster"),
      raster_(raster),
      page_(page),
      invert_(header.cupsColorSpace == CUPS_CSPACE_K) {}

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

}  // namespace dotprint
