// MethodDescriptor: the read-only table of routine addresses through which
// the frame starts, runs and releases a halftoning method.
#pragma once

#include <cstdint>

#include "common/memblock.h"
#include "common/status.h"
#include "halftone/methodparams.h"

namespace dotrune {

inline constexpr int32_t METHOD_LINE = 0;   // called once per component and line
inline constexpr int32_t METHOD_GROUP = 1;  // sees all eight components at once

// init: 0 = running, ERR_SKIP_COMPONENT = leave the component out, n > 0 = an
// export image of n bytes is ready, other negative = error. On any result
// other than 0 or n > 0 the state block is left empty.
using InitRoutine = common::Status (*)(const MethodInitParams* params, common::MemBlock* state);
// Binarises `count` pixels: input byte of pixel dstStart + k at src + k * srcStep,
// packed output line at dst (pixel 0); bits of other pixels are kept.
using BinarizeLineRoutine = common::Status (*)(const uint8_t* src, uint8_t* dst, int32_t count,
                                               int32_t dstStart, int32_t line, int16_t srcStep,
                                               common::MemBlock* state);
// Frees everything the state holds and the block itself; accepts an empty block.
using ReleaseRoutine = common::Status (*)(common::MemBlock* state);
// Copies the export image (of the size init announced, `capacity` bytes) to
// `destination`; ERR_INVALID when there is no state or no image.
using ExportStateRoutine = common::Status (*)(uint8_t* destination, uint32_t capacity,
                                              common::MemBlock* state);
// Group methods: start component `component` seeing every component's parameters.
using InitGroupRoutine = common::Status (*)(int32_t component, const CommonParams* common,
                                            const ComponentParams* components,
                                            common::MemBlock* state);
// Group methods: one band for one component with all components' buffers;
// srcs[i] is already advanced by component i's offset inside a pixel.
using BinarizeGroupRoutine = common::Status (*)(const uint8_t* const* srcs, uint8_t* const* dsts,
                                                int32_t* ends, int32_t* starts, int32_t line,
                                                int16_t srcStep, common::MemBlock* state);

// One component's run as binarizeLine takes it (the line and the input step
// are the call's).
struct LineRun {
  const uint8_t* src;
  uint8_t* dst;
  int32_t count;
  int32_t dstStart;
  common::MemBlock* state;
};
// Line methods that diffuse two components' lines in one pass, so that the
// latencies of their per-pixel chains overlap. The pair key of a run is 0
// when binarizeLine would not take a kernel that can share a pass; a
// non-zero key promises that binarizeLine would succeed on the run. Two runs
// of one method with the same key, count and start may go to
// binarizeLinePair, which does for each of them exactly what binarizeLine
// does.
using LinePairKeyRoutine = uint32_t (*)(const LineRun& run, int32_t line, int16_t srcStep);
using BinarizeLinePairRoutine = void (*)(const LineRun& a, const LineRun& b, int32_t line,
                                         int16_t srcStep);

// Slots a kind does not use are null; the pair slots are optional.
struct MethodDescriptor {
  int32_t kind;
  InitRoutine init;
  BinarizeLineRoutine binarizeLine;
  ReleaseRoutine release;
  ExportStateRoutine exportState;
  InitGroupRoutine initGroup;
  BinarizeGroupRoutine binarizeGroup;
  LinePairKeyRoutine linePairKey;
  BinarizeLinePairRoutine binarizeLinePair;
};

}  // namespace dotrune
