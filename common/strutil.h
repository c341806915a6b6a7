// The two string helpers of the platform layer, plus a bounded length that
// refuses strings without a terminator inside their field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace common {

void StrCopy(char* destination, const char* source);
void StrAppend(char* destination, const char* source);

// Length of the NUL-terminated string in a field of `capacity` bytes, or -1
// when no NUL lies inside the field.
[[nodiscard]] int32_t BoundedLength(const char* text, size_t capacity);

}  // namespace common
