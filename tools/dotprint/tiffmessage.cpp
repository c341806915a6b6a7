/*
 * Routes libtiff's error callback into a per-thread text buffer and reads header fields and
 * scanlines for the callers. The handlers must be installed first; after that a failed libtiff
 * call leaves its reason in the buffer of the thread that made it.
 */
#include "tiffmessage.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>

namespace dotprint {

// Returning a reference to the array, not a pointer, keeps sizeof TiffMessage() at 256 for the
// bounded print in OnTiffError.
char (&TiffMessage())[256] {
  static thread_local char message[256];
  return message;
}

namespace {

void OnTiffError(const char* module, const char* format, va_list args) {
  char text[200];
  std::vsnprintf(text, sizeof text, format, args);
  std::snprintf(TiffMessage(), sizeof TiffMessage(), "%s%s%s", module ? module : "",
                module ? ": " : "", text);
}

void OnTiffWarning(const char*, const char*, va_list) {}

}  // namespace

void CatchTiffMessages() {
  TIFFSetErrorHandler(OnTiffError);
  TIFFSetWarningHandler(OnTiffWarning);
  TiffMessage()[0] = '\0';
}

TiffLayout ReadTiffLayout(TIFF* tiff) {
  TiffLayout layout;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
  // This tag has no libtiff default, so the fallback is set by hand.
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric)) {
    layout.photometric = PHOTOMETRIC_MINISBLACK;
  }
  return layout;
}

bool ReadTiffScanline(TIFF* tiff, uint8_t* row, int y, std::string* error) {
  // Cleared first so that a failure without a message gets the generic text, not an earlier error.
  TiffMessage()[0] = '\0';
  if (TIFFReadScanline(tiff, row, static_cast<uint32_t>(y), 0) >= 0) return true;
  *error = std::string("TIFF: ") + (TiffMessage()[0] ? TiffMessage() : "cannot read row");
  return false;
}

}  // namespace dotprint
