// String helpers of the platform layer.
#include "common/strutil.h"

#include <cstring>

namespace common {

// Thin wrappers over the C string library, plus a length search that stops at the field's end.
void StrCopy(char* destination, const char* source) { std::strcpy(destination, source); }

void StrAppend(char* destination, const char* source) { std::strcat(destination, source); }

int32_t BoundedLength(const char* text, size_t capacity) {
  const void* const end = std::memchr(text, 0, capacity);
  if (end == nullptr) return -1;
  // With capacity 4, "abc" gives 3 and "abcd" gives -1.
  return static_cast<int32_t>(static_cast<const char*>(end) - text);
}

}  // namespace common
