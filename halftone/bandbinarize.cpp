// Band calls: argument checks, the layout cache, edge clearing, then one
// call through the component's method descriptor.
#include "halftone/bandbinarize.h"

#include <cstdint>

#include "halftone/packedline.h"
#include "halftone/pixellayout.h"
#include "halftone/registry.h"

namespace dotrune {
namespace {

using common::ERR_INVALID;
using common::kOk;
using common::Status;

bool IsBound(const HalftoneHandle* handle) {
  return handle != nullptr && handle->magic == HANDLE_MAGIC && handle->state != STATE_OPEN;
}

// The table is searched only when the code changes; a code without a row
// leaves the cache as it was. The "none" value an initialisation leaves in
// the cache matches no row, so it never stands for the stale row behind it.
Status SelectLayout(int32_t layoutCode, HalftoneHandle* handle) {
  if (layoutCode == handle->layoutCode && layoutCode != LAYOUT_NONE) return kOk;
  const PixelLayout* layout = FindPixelLayout(layoutCode);
  if (layout == nullptr) return ERR_INVALID;
  handle->layoutCode = layoutCode;
  handle->bytesPerPixel = layout->bytesPerPixel;
  for (int32_t i = 0; i < kComponentSlots; ++i) {
    handle->componentOffset[i] = layout->componentOffset[i];
  }
  return kOk;
}

// Runs that may share a pass (LinePairKeyRoutine), in component order.
struct WaitingRun {
  const MethodDescriptor* method;
  LineRun run;
  uint32_t key;
  int32_t bits;  // per output pixel
  bool done;
};
struct WaitingRuns {
  WaitingRun runs[kComponentSlots];
  int32_t count;
  int16_t step;
  int32_t line;
};

// Byte ranges [first, last) of a run's input and output, as addresses.
struct ByteSpan {
  uintptr_t first;
  uintptr_t last;
};
ByteSpan InputSpan(const LineRun& run, int16_t step) {
  const auto first = reinterpret_cast<uintptr_t>(run.src);
  return {first, first + static_cast<uintptr_t>(run.count - 1) * static_cast<uintptr_t>(step) + 1};
}
ByteSpan OutputSpan(const WaitingRun& w) {
  const auto line = reinterpret_cast<uintptr_t>(w.run.dst);
  const int64_t firstBit = static_cast<int64_t>(w.run.dstStart) * w.bits;
  const int64_t endBit = static_cast<int64_t>(w.run.dstStart + w.run.count) * w.bits;
  return {line + static_cast<uintptr_t>(firstBit / 8),
          line + static_cast<uintptr_t>((endBit + 7) / 8)};
}
bool Overlap(ByteSpan a, ByteSpan b) { return a.first < b.last && b.first < a.last; }

// Whether some run's output meets another run's input or output, so that
// the order of the runs could show.
bool RunsMeet(const WaitingRuns& w) {
  for (int32_t i = 0; i < w.count; ++i) {
    const ByteSpan out = OutputSpan(w.runs[i]);
    for (int32_t j = 0; j < w.count; ++j) {
      if (j == i) continue;
      if (Overlap(out, InputSpan(w.runs[j].run, w.step)) || Overlap(out, OutputSpan(w.runs[j]))) {
        return true;
      }
    }
  }
  return false;
}

// Runs the waiting runs, two at a time where a later one matches an earlier
// one (same method, key, start and count), and empties the list.
Status RunWaiting(WaitingRuns* w) {
  const bool pairs = w->count > 1 && !RunsMeet(*w);
  Status r = kOk;
  for (int32_t i = 0; i < w->count && r == kOk; ++i) {
    WaitingRun& a = w->runs[i];
    if (a.done) continue;
    a.done = true;
    WaitingRun* partner = nullptr;
    for (int32_t j = i + 1; pairs && j < w->count && partner == nullptr; ++j) {
      WaitingRun& b = w->runs[j];
      if (!b.done && b.method == a.method && b.key == a.key && b.run.count == a.run.count &&
          b.run.dstStart == a.run.dstStart) {
        partner = &b;
      }
    }
    if (partner != nullptr) {
      partner->done = true;
      a.method->binarizeLinePair(a.run, partner->run, w->line, w->step);
    } else {
      r = a.method->binarizeLine(a.run.src, a.run.dst, a.run.count, a.run.dstStart, w->line,
                                 w->step, a.run.state);
    }
  }
  w->count = 0;
  return r;
}

}  // namespace

Status BinarizeRun(const uint8_t* src, uint8_t* dst, int32_t layoutCode, int16_t component,
                   int16_t width, int16_t leftClear, int16_t rightClear, int16_t x,
                   int16_t extraPixels, uint16_t line, HalftoneHandle* handle) {
  if (!IsBound(handle)) return ERR_INVALID;
  if (component < 0 || component >= kComponentSlots) return ERR_INVALID;
  const ComponentSlot& slot = handle->components[component];
  if (slot.outputBits == 0) return ERR_INVALID;
  const MethodDescriptor* method = MethodAt(slot.methodIndex);
  if (method == nullptr || method->binarizeLine == nullptr) return ERR_INVALID;
  // Negative counts would clear or binarise outside the host's buffers.
  if (x < 0 || width < 0 || leftClear < 0 || rightClear < 0 || extraPixels < 0 ||
      leftClear + rightClear > width) {
    return ERR_INVALID;
  }
  // Only pixels need buffers: an empty run still reaches the method, whose
  // line record keeps the diffusion going across a blank run.
  const int32_t count = width - leftClear - rightClear;
  if ((dst == nullptr && width != 0) || (src == nullptr && count != 0)) return ERR_INVALID;
  if (extraPixels + x + width > handle->maxPixels) return ERR_INVALID;
  RETURN_IF_ERROR(SelectLayout(layoutCode, handle));
  const int16_t offset = handle->componentOffset[component];
  if (offset < 0) return ERR_INVALID;

  if (leftClear != 0) ClearPixels(dst, x, leftClear, slot.outputBits);
  if (rightClear != 0) {
    ClearPixels(dst, static_cast<int16_t>(x + width - rightClear), rightClear, slot.outputBits);
  }
  const int16_t step = handle->bytesPerPixel;
  const uint8_t* first =
      src != nullptr ? src + offset + static_cast<int32_t>(step) * leftClear : nullptr;
  return method->binarizeLine(first, dst, count, x + leftClear, line, step,
                              &handle->methodState[component]);
}

Status BinarizeComponents(const uint8_t* const* srcs, uint8_t* const* dsts, int32_t layoutCode,
                          int32_t* ends, int32_t* starts, int32_t line, HalftoneHandle* handle) {
  if (handle == nullptr || handle->magic != HANDLE_MAGIC || handle->state != STATE_COMPONENT ||
      srcs == nullptr || dsts == nullptr || ends == nullptr || starts == nullptr || line < 0) {
    return ERR_INVALID;
  }
  RETURN_IF_ERROR(SelectLayout(layoutCode, handle));
  const int16_t step = handle->bytesPerPixel;
  const uint8_t* inputs[kComponentSlots];
  uint8_t* outputs[kComponentSlots];
  for (int32_t i = 0; i < kComponentSlots; ++i) {
    const int16_t offset = handle->componentOffset[i];
    inputs[i] = srcs[i] != nullptr && offset >= 0 ? srcs[i] + offset : srcs[i];
    outputs[i] = dsts[i];
  }

  // Components whose runs can share a pass wait here until a component that
  // cannot, or the end of the call; they cannot fail, so running them out of
  // order changes nothing the host sees, as long as no output of theirs
  // overlaps another's input or output.
  WaitingRuns waiting{};
  waiting.step = step;
  waiting.line = line;
  Status r = ERR_INVALID;
  for (int32_t i = 0; i < kComponentSlots; ++i) {
    const ComponentSlot& slot = handle->components[i];
    if (slot.outputBits == 0) continue;
    if (srcs[i] == nullptr || dsts[i] == nullptr || ends[i] > handle->maxPixels ||
        starts[i] > ends[i] || handle->componentOffset[i] < 0) {
      RETURN_IF_ERROR(RunWaiting(&waiting));
      return ERR_INVALID;
    }
    const MethodDescriptor* method = MethodAt(slot.methodIndex);
    if (method == nullptr) {
      RETURN_IF_ERROR(RunWaiting(&waiting));
      return ERR_INVALID;
    }
    if (method->kind == METHOD_LINE && method->binarizeLine != nullptr) {
      if (starts[i] < 0) {
        RETURN_IF_ERROR(RunWaiting(&waiting));
        return ERR_INVALID;
      }
      const LineRun run{inputs[i] + static_cast<int64_t>(step) * starts[i], outputs[i],
                        ends[i] - starts[i], starts[i], &handle->methodState[i]};
      const uint32_t key = method->linePairKey != nullptr && method->binarizeLinePair != nullptr
                               ? method->linePairKey(run, line, step)
                               : 0;
      if (key != 0) {
        waiting.runs[waiting.count++] = {method, run, key, slot.outputBits, false};
        r = kOk;
        continue;
      }
      RETURN_IF_ERROR(RunWaiting(&waiting));
      r = method->binarizeLine(run.src, run.dst, run.count, run.dstStart, line, step, run.state);
    } else if (method->kind == METHOD_GROUP && method->binarizeGroup != nullptr) {
      RETURN_IF_ERROR(RunWaiting(&waiting));
      r = method->binarizeGroup(inputs, outputs, ends, starts, line, step, &handle->methodState[i]);
    } else {
      RETURN_IF_ERROR(RunWaiting(&waiting));
      r = ERR_INVALID;
    }
    if (r != kOk) return r;
  }
  RETURN_IF_ERROR(RunWaiting(&waiting));
  return r;
}

}  // namespace dotrune
