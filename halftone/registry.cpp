// The method registry and the method-code map.
#include "halftone/registry.h"

#include "common/status.h"
#include "halftone/methodfacts.h"
#include "halftone/methods/historydiffusion.h"
#include "halftone/methods/leveldiffusion.h"
#include "halftone/methods/ordereddither.h"
#include "halftone/methods/pairdiffusion.h"
#include "halftone/methods/tablediffusion.h"

namespace dotrune {
namespace {

struct RegistryRow {
  const MethodDescriptor* method;
  MethodVariant variant;
};

// One row per registry index; rows are kept apart by their comments so that
// each method's row changes on its own.
// clang-format off
constexpr RegistryRow kRows[] = {
    // 0: ordered dither, 8 x 8 threshold matrix
    {&kOrderedDither, MethodVariant::kPlain},
    // 1: the same routines
    {&kOrderedDither, MethodVariant::kPlain},
    // 2: error diffusion, precomputed quantisation table
    {&kTableDiffusion, MethodVariant::kPlain},
    // 3: the same routines, dot codes of adjacent levels swapped
    {&kTableDiffusion, MethodVariant::kDotSwap},
    // 4: error diffusion, dot-history thresholds and noise
    {&kHistoryDiffusion, MethodVariant::kPlain},
    // 5: error diffusion, per-level weights, thresholds and noise
    {&kLevelWeightsDiffusion, MethodVariant::kPlain},
    // 6: joint two-component error diffusion
    {&kJointDiffusion, MethodVariant::kPlain},
};
// clang-format on
static_assert(sizeof(kRows) / sizeof(kRows[0]) == kMethodCount);

constexpr bool FactsFitRegistry() {
  for (const MethodFacts& row : kMethodFacts) {
    if (row.index < 0 || row.index >= kMethodCount) return false;
  }
  return true;
}
static_assert(FactsFitRegistry());

}  // namespace

int32_t MethodIndexFromCode(int32_t methodCode) {
  const MethodFacts* facts = FactsOfMethodCode(methodCode);
  return facts == nullptr ? common::ERR_INVALID : facts->index;
}

const MethodDescriptor* MethodAt(int32_t methodIndex) {
  if (methodIndex < 0 || methodIndex >= kMethodCount) return nullptr;
  return kRows[methodIndex].method;
}

MethodVariant VariantAt(int32_t methodIndex) {
  if (methodIndex < 0 || methodIndex >= kMethodCount) return MethodVariant::kPlain;
  return kRows[methodIndex].variant;
}

}  // namespace dotrune
