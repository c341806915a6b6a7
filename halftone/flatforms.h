// Conversion of the three older flat table forms into the equivalent table
// containers: tone-curve sets, dither matrices and diffusion table sets.
#pragma once

#include <cstdint>

#include "common/memblock.h"
#include "common/status.h"

namespace dotrune {

inline constexpr uint16_t FLAT_DITHER_MATRIX = 0;
inline constexpr uint16_t FLAT_DIFFUSION_SET = 2;
inline constexpr uint32_t kFlatCurveBytes = 512;
// A conversion that could not rebuild the container at its computed size.
inline constexpr common::Status kConversionMismatch = -1;

// Each builds the container into `out` (left empty on failure) and sets
// `outSize`. The flat bytes are untrusted: a flat entry shorter than its
// header announces is ERR_INVALID, and so is a size that is not positive.
// "HTTCS000" from size / 512 curves.
[[nodiscard]] common::Status ConvertFlatToneCurves(const uint8_t* flat, uint32_t size,
                                                   common::MemBlock* out, uint32_t* outSize);
// "HTDTM000" or "HTMDTBL000" by the first 16-bit word (0 or 2; else
// ERR_INVALID). A diffusion set whose fourth word is not 1 gives -1.
[[nodiscard]] common::Status ConvertFlatComponentTable(const uint8_t* flat, uint32_t size,
                                                       common::MemBlock* out, uint32_t* outSize);

}  // namespace dotrune
