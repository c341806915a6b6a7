// The band entry points: one run of one component (HT2Binary) or one line
// of every component (HT2BinaryComponent), handed to each component's method.
#pragma once

#include <cstdint>

#include "common/status.h"
#include "halftone/halftonehandle.h"

namespace dotrune {

// HT2Binary with its 16-bit arguments already cut to width.
[[nodiscard]] common::Status BinarizeRun(const uint8_t* src, uint8_t* dst, int32_t layoutCode,
                                         int16_t component, int16_t width, int16_t leftClear,
                                         int16_t rightClear, int16_t x, int16_t extraPixels,
                                         uint16_t line, HalftoneHandle* handle);
// HT2BinaryComponent; only a handle bound by HT2InitComponent.
[[nodiscard]] common::Status BinarizeComponents(const uint8_t* const* srcs, uint8_t* const* dsts,
                                                int32_t layoutCode, int32_t* ends, int32_t* starts,
                                                int32_t line, HalftoneHandle* handle);

}  // namespace dotrune
