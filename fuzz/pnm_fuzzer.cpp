// PNM reader: plain and raw PGM and PPM of any maxval, on a fuzzed file.
#include "fuzz/imagefuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzing::ReadImage(data, size, dotprint::OpenPnm);
}
