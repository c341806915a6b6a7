// Band calls: argument checks, the layout cache, edge clearing, then one
// call through the component's method descriptor.
#include "halftone/bandbinarize.h"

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

  Status r = ERR_INVALID;
  for (int32_t i = 0; i < kComponentSlots; ++i) {
    const ComponentSlot& slot = handle->components[i];
    if (slot.outputBits == 0) continue;
    if (srcs[i] == nullptr || dsts[i] == nullptr || ends[i] > handle->maxPixels ||
        starts[i] > ends[i] || handle->componentOffset[i] < 0) {
      return ERR_INVALID;
    }
    const MethodDescriptor* method = MethodAt(slot.methodIndex);
    if (method == nullptr) return ERR_INVALID;
    if (method->kind == METHOD_LINE && method->binarizeLine != nullptr) {
      if (starts[i] < 0) return ERR_INVALID;
      r = method->binarizeLine(inputs[i] + static_cast<int64_t>(step) * starts[i], outputs[i],
                               ends[i] - starts[i], starts[i], line, step, &handle->methodState[i]);
    } else if (method->kind == METHOD_GROUP && method->binarizeGroup != nullptr) {
      r = method->binarizeGroup(inputs, outputs, ends, starts, line, step, &handle->methodState[i]);
    } else {
      r = ERR_INVALID;
    }
    if (r != kOk) return r;
  }
  return r;
}

}  // namespace dotrune
