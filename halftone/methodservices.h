// Checks and table readers shared by the line methods; none keeps state.
#pragma once

#include <cstdint>

#include "common/status.h"
#include "halftone/methodparams.h"

namespace dotrune {

inline constexpr int32_t kToneCurveEntries = 256;
inline constexpr int32_t kToneCurveMax = 4080;  // 255 levels in sixteenths

// The component's 256-entry tone curve from the job's "HTTCS000" set.
[[nodiscard]] common::Status ReadToneCurve(const MethodInitParams* params, int16_t* curve);
// Shifts 256 entries by shift - 4 bits (left when positive, arithmetic right
// otherwise); ERR_INVALID when the shift is above 23.
[[nodiscard]] common::Status ScaleTable(int32_t* table, int16_t shift);
// ERR_INVALID when outputBits is not 1, 2, 4 or 8 or levels exceed its capacity.
[[nodiscard]] common::Status CheckLevels(const MethodInitParams* params);
// Output levels that `outputBits` bits can hold (1, 2, 4, 8 bits), else 0.
[[nodiscard]] int32_t LevelCapacity(int32_t outputBits);
// ERR_INVALID in a query job, -1 in an export job (never restart), else lineWrap.
[[nodiscard]] int32_t LineWrapValue(const MethodInitParams* params);
// 1 when every input pixel prints as two dots, 0 when not; ERR_INVALID when
// resolutionB differs from resolutionD.
[[nodiscard]] int32_t IsDoubleWidth(const MethodInitParams* params);

// Byte-wise comparison of unsigned characters: -1, 0, 1; ERR_INVALID for null.
[[nodiscard]] int32_t NameCompare(const char* a, const char* b);
// Length without the NUL; -1 for null.
[[nodiscard]] int32_t NameLength(const char* name);
// Byte helpers; counts of 0 or less do nothing.
void CopyBytes(void* destination, const void* source, int32_t count);
void ZeroBytes(void* destination, int32_t count);
void ZeroWords(int32_t count, void* destination);

}  // namespace dotrune
