// The error slot rows of the diffusion methods: a state record followed by
// one 16-bit slot per pixel plus two beyond each end of the line, and their
// line-to-line continuity.
#pragma once

#include <cstdint>

#include "common/memblock.h"
#include "common/status.h"
#include "halftone/methodparams.h"

namespace dotrune {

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

// Starts a method whose block is a State followed by the slot row: allocates
// it zero-filled (the error slots start at 0), runs `setUp` on it and, when
// that fails, frees it again through `release`.
template <typename State>
common::Status InitSlotRowMethod(const MethodInitParams* params, common::MemBlock* block,
                                 common::Status (*setUp)(const MethodInitParams*, State*),
                                 common::Status (*release)(common::MemBlock*)) {
  RETURN_IF_ERROR(AllocSlotRowState(sizeof(State), params->maxPixels, block));
  auto* const state = static_cast<State*>(common::MemLock(block));
  const common::Status status = setUp(params, state);
  common::MemUnlock(block);
  if (status != common::kOk) (void)release(block);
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

// One band call of a slot-row method: refuses a run outside the line,
// restarts the slot row unless `line` continues it, runs `diffuse(state)` on a
// non-empty run and records the line.
template <typename State, typename Diffuse>
common::Status RunSlotRowLine(common::MemBlock* block, int32_t count, int32_t dstStart,
                              int32_t line, int16_t* (*slotsOf)(State*), Diffuse diffuse) {
  if (block == nullptr || block->data == nullptr) return common::ERR_INVALID;
  auto* const state = static_cast<State*>(common::MemLock(block));
  if (!RunFitsSlotRow(count, dstStart, state->slotCount)) {
    common::MemUnlock(block);
    return common::ERR_INVALID;
  }
  ContinueOrRestartSlots(slotsOf(state), state->slotCount, line, state->lastLine, state->lineWrap);
  if (count != 0) diffuse(state);
  state->lastLine = line;
  common::MemUnlock(block);
  return common::kOk;
}

}  // namespace dotrune
