// The error slot rows of the line diffusion methods: a state record that
// starts with the slot row's line record, followed by one 16-bit slot per
// pixel plus two beyond each end of the line; their start-up, the band call
// and the line-to-line continuity.
#pragma once

#include <cstdint>
#include <type_traits>

#include "common/memblock.h"
#include "common/status.h"
#include "halftone/methoddescriptor.h"
#include "halftone/methodparams.h"
#include "halftone/methods/directionpattern.h"
#include "halftone/methods/kernelpick.h"
#include "halftone/methodservices.h"

namespace dotrune {

// A line kernel: pixels dstStart … dstStart + count − 1 of line `line`, the
// input byte of pixel dstStart + k at src + k × srcStep.
template <typename State>
using SlotRowKernel = void (*)(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                               int32_t line, int16_t srcStep, State* state);

// The record every slot-row state begins with (State derives from
// SlotRowHeader<State>): its kernels and what the band call keeps of the line.
template <typename State>
struct SlotRowHeader {
  SlotRowKernel<State> kernelRightToLeft;
  SlotRowKernel<State> kernelLeftToRight;
  int32_t slotCount;  // maxPixels + 4: two slots beyond each end of the line
  int32_t lineWrap;   // -1: never restart; else the job's line wrap
  int32_t lastLine;
  int32_t bits;  // of the kernels: 1, 2 or 4 bits per output pixel
};

// The slots follow the state record in its block; the slot of pixel x is
// ErrorSlots(state)[x + 2].
template <typename State>
inline int16_t* ErrorSlots(State* state) {
  static_assert(std::is_base_of_v<SlotRowHeader<State>, State>);
  return reinterpret_cast<int16_t*>(state + 1);
}

// 16-bit stores of the error shares: slot arithmetic wraps like the slots do.
inline int16_t Wrap16(int32_t value) { return static_cast<int16_t>(value); }

// Whether line `line`, following `lastLine`, continues the error row of the
// previous line: consecutive lines do, every line does in export mode
// (lineWrap -1), and line 0 does after the job's last line number
// (lineWrap − 1). Any other jump restarts the diffusion from zero errors.
inline bool KeepsErrorSlots(int32_t line, int32_t lastLine, int32_t lineWrap) {
  const int64_t next = static_cast<int64_t>(lastLine) + 1;
  return line == next || lineWrap == -1 || (lineWrap != 0 && next == lineWrap && line == 0);
}

// Allocates the zero-filled block of a method state of `stateBytes` followed by
// the slot row of a line of `maxPixels` pixels; a negative width would give a
// negative row (ERR_INVALID). Sizes are computed in 64 bits.
inline common::Status AllocSlotRowState(uint64_t stateBytes, int32_t maxPixels,
                                        common::MemBlock* block) {
  block->data = nullptr;
  if (maxPixels < 0) return common::ERR_INVALID;
  const uint64_t size = stateBytes + (static_cast<uint64_t>(maxPixels) + 4) * sizeof(int16_t);
  if (size > UINT32_MAX || common::MemAlloc(static_cast<uint32_t>(size), block) != common::kOk) {
    block->data = nullptr;
    return common::ERR_NOMEMORY;
  }
  return common::kOk;
}

// Fills the line record for a job line of params->maxPixels pixels: the
// line wrap as LineWrapValue gives it (ERR_INVALID for a query job).
template <typename State>
common::Status StartSlotRow(const MethodInitParams* params, SlotRowHeader<State>* row) {
  row->slotCount = params->maxPixels + 4;
  const int32_t wrap = LineWrapValue(params);
  if (wrap == common::ERR_INVALID) return common::ERR_INVALID;
  row->lineWrap = wrap;
  row->lastLine = 0;
  return common::kOk;
}

// Sets both kernels of `state` from `instance` (see PickKernel) for `bits`;
// ERR_INVALID for a depth without kernels.
template <typename State, typename Instance>
common::Status PickLineKernels(int32_t bits, State* state, Instance instance) {
  state->kernelRightToLeft = PickKernel<SlotRowKernel<State>>(bits, false, instance);
  state->kernelLeftToRight = PickKernel<SlotRowKernel<State>>(bits, true, instance);
  state->bits = bits;
  return state->kernelLeftToRight != nullptr ? common::kOk : common::ERR_INVALID;
}

// Frees a slot-row state and the noise tile it holds, if it has one; accepts
// an empty block.
template <typename State>
common::Status ReleaseSlotRowState(common::MemBlock* block) {
  if (block->data != nullptr) {
    if constexpr (requires(State & s) { s.noise.data; }) {
      auto* const state = static_cast<State*>(common::MemLock(block));
      if (state->noise.data.data != nullptr) common::MemFree(&state->noise.data);
    }
    common::MemFree(block);
  }
  block->data = nullptr;
  return common::kOk;
}

// The init routine of a method whose block is a State followed by the slot
// row: allocates it zero-filled (the error slots start at 0, the noise block
// empty), runs `SetUp` on it and, when that fails, frees it again.
template <typename State, common::Status (*SetUp)(const MethodInitParams*, State*)>
common::Status InitSlotRowMethod(const MethodInitParams* params, common::MemBlock* block) {
  if (block == nullptr) return common::ERR_INVALID;
  block->data = nullptr;
  if (params == nullptr) return common::ERR_INVALID;
  RETURN_IF_ERROR(AllocSlotRowState(sizeof(State), params->maxPixels, block));
  auto* const state = static_cast<State*>(common::MemLock(block));
  const common::Status status = SetUp(params, state);
  common::MemUnlock(block);
  if (status != common::kOk) (void)ReleaseSlotRowState<State>(block);
  return status;
}

// Whether a run of `count` pixels from `dstStart` stays inside the line whose
// slot row has `slotCount` slots; a run beyond it would write past the row.
inline bool RunFitsSlotRow(int32_t count, int32_t dstStart, int32_t slotCount) {
  return count >= 0 && dstStart >= 0 &&
         static_cast<int64_t>(dstStart) + count <= static_cast<int64_t>(slotCount) - 4;
}

// Clears the slot row unless `line` continues the errors of `lastLine`.
inline void ContinueOrRestartSlots(int16_t* slots, int32_t slotCount, int32_t line,
                                   int32_t lastLine, int32_t lineWrap) {
  if (KeepsErrorSlots(line, lastLine, lineWrap)) return;
  for (int32_t i = 0; i < slotCount; ++i) slots[i] = 0;
}

// One band call of a slot-row method: `kernelOf(state)` is the kernel for
// this line. Refuses a run outside the line, a line without a kernel and a
// non-empty run without buffers; restarts the slot row unless `line`
// continues it, runs the kernel on a non-empty run and records the line.
template <typename State, typename KernelOf>
common::Status RunSlotRowLine(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                              int32_t line, int16_t srcStep, common::MemBlock* block,
                              KernelOf kernelOf) {
  if (block == nullptr || block->data == nullptr) return common::ERR_INVALID;
  auto* const state = static_cast<State*>(common::MemLock(block));
  const auto kernel = kernelOf(state);
  if (!RunFitsSlotRow(count, dstStart, state->slotCount) || kernel == nullptr ||
      (count != 0 && (src == nullptr || dst == nullptr || srcStep < 1))) {
    common::MemUnlock(block);
    return common::ERR_INVALID;
  }
  ContinueOrRestartSlots(ErrorSlots(state), state->slotCount, line, state->lastLine,
                         state->lineWrap);
  if (count != 0) kernel(src, dst, count, dstStart, line, srcStep, state);
  state->lastLine = line;
  common::MemUnlock(block);
  return common::kOk;
}

// The band routine of the serpentine methods (table and dot-history
// diffusion): the component's direction row picks the kernel of each line.
template <typename State>
common::Status BinarizeSerpentineLine(const uint8_t* src, uint8_t* dst, int32_t count,
                                      int32_t dstStart, int32_t line, int16_t srcStep,
                                      common::MemBlock* block) {
  return RunSlotRowLine<State>(
      src, dst, count, dstStart, line, srcStep, block, [line](const State* state) {
        return ScansLeftToRight(state->directionRow, line) ? state->kernelLeftToRight
                                                           : state->kernelRightToLeft;
      });
}

// The pair key of a serpentine method's run (see LinePairKeyRoutine): 0
// unless binarizeLine would run a kernel on it and succeed (the state there,
// a non-empty run inside the line, buffers given); then `keyOf(state,
// leftToRight)`, which is 0 where the line's kernel cannot share a pass.
template <typename State, typename KeyOf>
uint32_t SerpentinePairKey(const LineRun& run, int32_t line, int16_t srcStep, KeyOf keyOf) {
  if (run.state == nullptr || run.state->data == nullptr) return 0;
  const auto* const state = static_cast<const State*>(run.state->data);
  if (run.count <= 0 || !RunFitsSlotRow(run.count, run.dstStart, state->slotCount) ||
      run.src == nullptr || run.dst == nullptr || srcStep < 1) {
    return 0;
  }
  const bool leftToRight = ScansLeftToRight(state->directionRow, line);
  if ((leftToRight ? state->kernelLeftToRight : state->kernelRightToLeft) == nullptr) return 0;
  return keyOf(*state, leftToRight);
}

// Two runs with the same pair key in one pass: each state's slot row kept or
// restarted and its line recorded as RunSlotRowLine does, around
// `pair(stateA, stateB, leftToRight)`, which runs both lines.
template <typename State, typename Pair>
void RunSerpentinePair(const LineRun& a, const LineRun& b, int32_t line, Pair pair) {
  auto* const first = static_cast<State*>(common::MemLock(a.state));
  auto* const second = static_cast<State*>(common::MemLock(b.state));
  for (State* state : {first, second}) {
    ContinueOrRestartSlots(ErrorSlots(state), state->slotCount, line, state->lastLine,
                           state->lineWrap);
  }
  pair(first, second, ScansLeftToRight(first->directionRow, line));
  first->lastLine = line;
  second->lastLine = line;
  common::MemUnlock(b.state);
  common::MemUnlock(a.state);
}

}  // namespace dotrune
