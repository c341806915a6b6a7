// Memory blocks: zero fill, harmless frees, self-holding blocks.
#include "common/memblock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MemBlock, AllocatesZeroFilledMemory) {
  common::MemBlock block{};
  // The block starts zeroed because MemAlloc is given its address to fill in; the checks after
  // MemFree show that every field goes back to that empty state.
  ASSERT_EQ(common::MemAlloc(1000, &block), common::kOk);
  const auto* bytes = static_cast<const uint8_t*>(common::MemLock(&block));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(bytes[i], 0) << i;
  common::MemUnlock(&block);
  common::MemFree(&block);
  EXPECT_EQ(block.data, nullptr);
  EXPECT_EQ(block.reserved, 0u);
  EXPECT_EQ(block.state, 0);
}

TEST(MemBlock, FreeingEmptyBlocksAndNullIsHarmless) {
  common::MemBlock block{};
  common::MemFree(&block);
  // The second free meets the block as the first one left it, so freeing twice must change
  // nothing.
  common::MemFree(&block);
  common::FreeRaw(nullptr);
  common::SelfBlockFree(nullptr);
  EXPECT_EQ(block.data, nullptr);
}

TEST(MemBlock, SelfHoldingBlockDescribesItself) {
  void* memory = common::SelfBlockAlloc(256);
  ASSERT_NE(memory, nullptr);
  common::MemBlock self;
  // The descriptor lies at the start of the memory it describes. Copying it out gives a MemBlock
  // to inspect without reading the raw bytes through a cast pointer.
  std::memcpy(&self, memory, sizeof self);
  EXPECT_EQ(self.data, memory);
  const auto* bytes = static_cast<const uint8_t*>(memory);
  // Starts behind the descriptor, whose own bytes hold the non-null data pointer.
  for (size_t i = sizeof self; i < 256; ++i) ASSERT_EQ(bytes[i], 0) << i;
  common::SelfBlockFree(memory);  // the sanitizer build checks nothing leaks
}

}  // namespace
