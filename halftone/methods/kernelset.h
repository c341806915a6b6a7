// The instruction set a halftone kernel is built for. Every set gives the
// same bits; the plain set is built everywhere, so that it is checked against
// the vector sets on every build, and a method state picks its set once, at
// init.
#pragma once

#include <cstdint>

namespace dotrune {

enum class KernelSet : uint8_t { kPlain, kSse2 };

// The fastest set of this build: SSE2 is part of every x86-64 CPU.
#if defined(__SSE2__)
inline constexpr KernelSet kBestKernelSet = KernelSet::kSse2;
#else
inline constexpr KernelSet kBestKernelSet = KernelSet::kPlain;
#endif

// Whether this build holds kernels of `set`.
constexpr bool HasKernelSet(KernelSet set) {
  return set == KernelSet::kPlain || set == kBestKernelSet;
}

}  // namespace dotrune
