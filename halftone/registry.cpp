// The method registry and the method-code map.
#include "halftone/registry.h"

#include "common/status.h"

namespace dotrune {
namespace {

// One row per registry index; rows are kept apart by their comments so that
// each method's row changes on its own.
// clang-format off
constexpr const MethodDescriptor* kMethods[] = {
    // 0: ordered dither, 8 x 8 threshold matrix (codes 0, 256, 300)
    &kOrderedDither,
    // 1: the same routines (codes 2, 301)
    &kOrderedDither,
    // 2: error diffusion, precomputed quantisation table (codes 1, 302)
    &kTableDiffusion,
    // 3: the same routines (codes 3, 303)
    &kTableDiffusion,
    // 4: error diffusion, dot-history thresholds and noise (codes 5, 304)
    &kHistoryDiffusion,
    // 5: error diffusion, per-level weights, thresholds and noise (codes 7, 305)
    &kLevelWeightsDiffusion,
    // 6: joint two-component error diffusion (code 306)
    &kJointDiffusion,
};
// clang-format on
static_assert(sizeof(kMethods) / sizeof(kMethods[0]) == kMethodCount);

// Method codes below 8 and their registry indexes; -1 = not a method.
// clang-format off
constexpr int32_t kIndexOfSmallCode[8] = {
//  code 0  1  2  3   4  5   6  7
         0, 2, 1, 3, -1, 4, -1, 5,
};
// clang-format on

constexpr int32_t kCodeQuery = 256;
constexpr int32_t kCodeDirectBase = 300;

}  // namespace

int32_t MethodIndexFromCode(int32_t methodCode) {
  if (methodCode >= 0 && methodCode < 8) {
    const int32_t index = kIndexOfSmallCode[methodCode];
    return index < 0 ? common::ERR_INVALID : index;
  }
  if (methodCode == kCodeQuery) return 0;
  if (methodCode >= kCodeDirectBase && methodCode < kCodeDirectBase + kMethodCount) {
    return methodCode - kCodeDirectBase;
  }
  return common::ERR_INVALID;
}

const MethodDescriptor* MethodAt(int32_t methodIndex) {
  if (methodIndex < 0 || methodIndex >= kMethodCount) return nullptr;
  return kMethods[methodIndex];
}

}  // namespace dotrune
