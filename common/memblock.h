// Movable memory blocks: every allocation of the libraries is a zero-filled
// MemBlock; self-holding blocks keep their own MemBlock in their first bytes.
#pragma once

#include <cstdint>

#include "common/status.h"

namespace common {

struct MemBlock {
  void* data;         // locked address; null when the block is empty
  uint32_t reserved;  // always 0
  uint16_t state;     // always 0
};

// Zero-filled memory of `size` bytes, or null.
[[nodiscard]] void* AllocRaw(uint32_t size);
void FreeRaw(void* pointer);

// Sets the block empty, then allocates; kAllocFailed (the block stays empty) or kOk.
[[nodiscard]] Status MemAlloc(uint32_t size, MemBlock* block);
inline void* MemLock(MemBlock* block) { return block->data; }
inline void MemUnlock(MemBlock* /*block*/) {}
void MemFree(MemBlock* block);

// A block of `size` bytes (size >= sizeof(MemBlock)) whose first bytes hold
// the MemBlock that owns it; null on failure.
[[nodiscard]] void* SelfBlockAlloc(uint32_t size);
void SelfBlockFree(void* memory);

// Frees the block on every return path unless released.
class MemBlockGuard {
 public:
  explicit MemBlockGuard(MemBlock* block) : block_(block) {}
  ~MemBlockGuard() {
    if (block_ != nullptr) MemFree(block_);
  }
  MemBlockGuard(const MemBlockGuard&) = delete;
  MemBlockGuard& operator=(const MemBlockGuard&) = delete;
  void Release() { block_ = nullptr; }

 private:
  MemBlock* block_;
};

}  // namespace common
