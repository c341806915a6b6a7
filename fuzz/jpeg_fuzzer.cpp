// JPEG reader: libjpeg scanlines under its memory limit, damaged data failing or warned, on a
// fuzzed file.
#include "fuzz/imagefuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzing::ReadImage(data, size, dotprint::OpenJpeg);
}
