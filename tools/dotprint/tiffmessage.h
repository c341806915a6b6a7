// libtiff reports errors through a process-wide handler; the TIFF readers
// keep the last one of the calling thread here for their own messages. Also
// the header fields and scanline read both TIFF readers share.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>

namespace dotprint {

// The calling thread's last error. A function, not an extern thread_local
// array: GCC's undefined-behaviour sanitizer takes such an array's address
// for null when another file reads it.
char (&TiffMessage())[256];

// Installs the handlers (the last error kept in TiffMessage(), warnings
// dropped) and clears the message.
void CatchTiffMessages();

// The layout fields of the current directory, with libtiff's defaults where
// a field is absent (a missing photometric reads as min-is-black).
struct TiffLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 0;
  uint16_t samples = 0;
  uint16_t photometric = 0;
  uint16_t planar = PLANARCONFIG_CONTIG;
};
TiffLayout ReadTiffLayout(TIFF* tiff);

// Reads scanline `y` into `row` (TIFFScanlineSize bytes); on failure false,
// with the reason in *error.
bool ReadTiffScanline(TIFF* tiff, uint8_t* row, int y, std::string* error);

}  // namespace dotprint
