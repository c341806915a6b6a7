// TIFF reader: scanlines, or libtiff's RGBA decoder strip by strip and tile by tile, on a fuzzed
// file.
#include "fuzz/imagefuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzing::ReadImage(data, size, dotprint::OpenTiff);
}
