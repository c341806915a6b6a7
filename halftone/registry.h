// The method registry: seven descriptors fixed at build time, and the map
// from a parameter set's method code to a registry index.
#pragma once

#include <cstdint>

#include "halftone/methoddescriptor.h"

namespace dotrune {

inline constexpr int32_t kMethodCount = 7;

// Descriptors, each defined in its method's source under halftone/methods/.
extern const MethodDescriptor kOrderedDither;          // indexes 0, 1
extern const MethodDescriptor kTableDiffusion;         // indexes 2, 3
extern const MethodDescriptor kHistoryDiffusion;       // index 4
extern const MethodDescriptor kLevelWeightsDiffusion;  // index 5
extern const MethodDescriptor kJointDiffusion;         // index 6

// Registry index of a method code, or ERR_INVALID for a code outside the map.
[[nodiscard]] int32_t MethodIndexFromCode(int32_t methodCode);
// Descriptor of a registry index; null outside 0 ... kMethodCount - 1.
[[nodiscard]] const MethodDescriptor* MethodAt(int32_t methodIndex);

}  // namespace dotrune
