// calloc and free of the statically linked objects, counted. The library's
// block allocator is calloc-based, so every MemAlloc passes through here.
#include "tests/leaks/allocationcounter.h"

#include <cstdlib>

extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void __real_free(void* pointer);

namespace {

// Fixed storage: the wrappers must not allocate, and must keep working while
// static objects are destroyed.
constexpr size_t kMaxLive = 4096;
void* live[kMaxLive];
size_t liveCount = 0;
size_t requests = 0;
size_t failAt = 0;

}  // namespace

extern "C" void* __wrap_calloc(size_t count, size_t size) {
  ++requests;
  if (failAt != 0 && requests == failAt) return nullptr;
  void* const pointer = __real_calloc(count, size);
  if (pointer != nullptr && liveCount < kMaxLive) live[liveCount++] = pointer;
  return pointer;
}

extern "C" void __wrap_free(void* pointer) {
  for (size_t i = 0; i < liveCount; ++i) {
    if (live[i] == pointer) {
      live[i] = live[--liveCount];
      break;
    }
  }
  __real_free(pointer);
}

namespace leaktest {

size_t LiveBlocks() { return liveCount; }
size_t Requests() { return requests; }
void ResetCounts() {
  requests = 0;
  failAt = 0;
}
void FailRequest(size_t n) {
  requests = 0;
  failAt = n;
}

}  // namespace leaktest
