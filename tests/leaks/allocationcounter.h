// Counts the blocks the libraries' allocator hands out and can make the n-th
// request fail. The test binary links with --wrap=calloc,--wrap=free, so only
// the calls of statically linked code (the libraries' objects) come here.
#pragma once

#include <cstddef>

namespace leaktest {

// Blocks handed out and not yet freed.
size_t LiveBlocks();
// Requests made since the last ResetCounts.
size_t Requests();
void ResetCounts();
// Makes request number `n` (1-based, counted from now) fail; 0 = none fails.
void FailRequest(size_t n);

}  // namespace leaktest
