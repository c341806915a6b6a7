// The method registry: seven rows fixed at build time, each a descriptor and
// the variant of its routines that the row selects. Which codes reach which
// row is in the method facts.
#pragma once

#include <cstdint>

#include "halftone/methoddescriptor.h"

namespace dotrune {

inline constexpr int32_t kMethodCount = 7;

// Rows that share a descriptor differ by their variant.
enum class MethodVariant : uint8_t {
  kPlain,
  kDotSwap,  // table diffusion: adjacent levels swap their dot codes
};

// Registry index of a method code, or ERR_INVALID for a code outside the facts.
[[nodiscard]] int32_t MethodIndexFromCode(int32_t methodCode);
// Descriptor of a registry index; null outside 0 ... kMethodCount - 1.
[[nodiscard]] const MethodDescriptor* MethodAt(int32_t methodIndex);
// Variant of a registry index; kPlain outside the registry.
[[nodiscard]] MethodVariant VariantAt(int32_t methodIndex);

}  // namespace dotrune
