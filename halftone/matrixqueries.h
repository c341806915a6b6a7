// The dither-matrix queries: the exported, translated matrices of a query or
// export job handed to the host in the short or the general format.
#pragma once

#include <cstdint>

#include "common/status.h"
#include "halftone/halftonehandle.h"

namespace dotrune {

// Short format: int16 count, then per matrix int16 width, height,
// recordSize = width × height × 2 + 6, and the first plane's thresholds.
[[nodiscard]] int32_t HSDitherMatrixSize(const HalftoneHandle* handle);
[[nodiscard]] common::Status WriteHSDitherMatrix(void* buffer, const HalftoneHandle* handle);
// General format: int16 count, then per matrix int16 width, height,
// recordSize = planes × sizeof(void*) + 8, planes, and `planes` pointer-sized
// plane buffer slots (unaligned, written as 0 for the host to fill).
[[nodiscard]] int32_t DitherMatrixSize(const HalftoneHandle* handle);
[[nodiscard]] common::Status WriteDitherMatrix(void* buffer, const HalftoneHandle* handle);
// Fills the plane buffers named in a general-format buffer.
[[nodiscard]] common::Status FillDitherThresholds(void* buffer, const HalftoneHandle* handle);

}  // namespace dotrune
