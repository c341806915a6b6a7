// PNG reader: libpng row by row (or whole when interlaced) under the budget, on a fuzzed file.
#include "fuzz/imagefuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzing::ReadImage(data, size, dotprint::OpenPng);
}
