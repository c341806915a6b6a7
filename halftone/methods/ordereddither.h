// Ordered dither with an 8 x 8 threshold matrix (registry indexes 0 and 1):
// the matrix preparation steps, exposed for the tests.
#pragma once

#include <cstdint>

#include "common/memblock.h"
#include "common/status.h"
#include "halftone/methoddescriptor.h"
#include "halftone/methodparams.h"
#include "halftone/methods/kernelset.h"

namespace dotrune {

// What is read from an "HTDTM000" container.
struct MatrixInfo {
  int32_t width;
  int32_t height;
  int32_t planes;
  uint32_t encoding;  // bit 31: entries from 2048 up are stored 16 too high
  int32_t rangeLow;
  int32_t rangeHigh;
  int32_t elementSize;
  int32_t arrayFlag;
};

inline constexpr uint32_t ENCODING_HIGH_OFFSET = 0x80000000u;
inline constexpr int32_t kInverseToneEntries = 4096;

// Reads and checks the matrix description of a validated container.
[[nodiscard]] common::Status ReadMatrixInfo(const uint8_t* container, MatrixInfo* info);
// Inverse of a tone curve: table[j] = the curve steps reached at ink amount j.
void BuildInverseTone(const int16_t* curve, uint16_t* table);

// Switches a started print-path state to the kernels of `set` (the tests run
// every set of the build); ERR_INVALID for an export or empty state or a set
// this build does not hold.
[[nodiscard]] common::Status UseDitherKernelSet(common::MemBlock* state, KernelSet set);

extern const MethodDescriptor kOrderedDither;

}  // namespace dotrune
