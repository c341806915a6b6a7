// Memory blocks on top of the C allocator: calloc gives the zero fill, and
// the block's address is all that is needed to free it again.
#include "common/memblock.h"

#include <cstdlib>
#include <cstring>

namespace common {

void* AllocRaw(uint32_t size) {
  // A zero-byte request still gets a distinct, freeable address.
  return std::calloc(1, size == 0 ? 1 : size);
}

void FreeRaw(void* pointer) {
  if (pointer != nullptr) std::free(pointer);
}

Status MemAlloc(uint32_t size, MemBlock* block) {
  *block = MemBlock{};
  void* const memory = AllocRaw(size);
  if (memory == nullptr) return kAllocFailed;
  block->data = memory;
  block->state = 0;
  return kOk;
}

void MemFree(MemBlock* block) {
  FreeRaw(block->data);
  *block = MemBlock{};
}

void* SelfBlockAlloc(uint32_t size) {
  if (size < sizeof(MemBlock)) size = sizeof(MemBlock);
  MemBlock local{};
  if (MemAlloc(size, &local) != kOk) return nullptr;
  void* const memory = MemLock(&local);
  std::memcpy(memory, &local, sizeof local);
  return memory;
}

void SelfBlockFree(void* memory) {
  if (memory == nullptr) return;
  MemBlock local;
  std::memcpy(&local, memory, sizeof local);
  MemUnlock(&local);
  MemFree(&local);
}

}  // namespace common
