// Budget checks shared by the image readers.
#include "imagelimits.h"

namespace dotprint {
namespace {

// Rounds up, so that a need just over the limit does not print as equal to it: one byte more than
// 512 MB reads as 513 MB.
std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20); }

}  // namespace

std::string CheckPixels(const ImageLimits& limits, const std::string& kind, uint64_t width,
                        uint64_t height) {
  // A count equal to the limit is allowed. The product is formed in 64 bits, which two 32-bit
  // dimensions cannot overflow.
  if (width * height <= limits.maxPixels) return "";
  return kind + " of " + std::to_string(width) + " x " + std::to_string(height) + " = " +
         std::to_string(width * height) + " pixels is more than the " +
         std::to_string(limits.maxPixels) + " allowed (--max-pixels)";
}

std::string CheckMemory(const ImageLimits& limits, const std::string& what, uint64_t bytes) {
  if (bytes <= limits.maxBytes) return "";
  return what + " needs " + Megabytes(bytes) + " MB, more than the " + Megabytes(limits.maxBytes) +
         " MB allowed (--max-memory)";
}

}  // namespace dotprint
