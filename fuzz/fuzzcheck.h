// Always-on checks for the fuzz harnesses (they stay active in release
// builds), and a read of every output byte so uninitialised results show up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                 \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: FUZZ_CHECK failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)

namespace fuzzing {

// Folds every byte into a value that is compared, so a sanitizer sees each
// byte used; an uninitialised byte becomes a report, not a silent pass.
inline void TouchBytes(const void* data, size_t size) {
  const auto* p = static_cast<const volatile uint8_t*>(data);
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum = sum * 31u + p[i];
  if (sum == 0x9E3779B9u) {
    // Unlikely on purpose: the branch only keeps the loop from being dropped.
    static volatile int sink = 0;
    sink = sink + 1;
  }
}

}  // namespace fuzzing
