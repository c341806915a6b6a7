// The halftone handle's lifecycle: open, bind to a job by starting one
// method per component through the registry, reset and close.
#include "halftone/halftonehandle.h"

#include <cstring>

#include "halftone/registry.h"
#include "halftone/tableloader.h"

namespace dotrune {
namespace {

using common::ERR_GROUP_METHOD;
using common::ERR_INVALID;
using common::ERR_NOMEMORY;
using common::ERR_SKIP_COMPONENT;
using common::kOk;
using common::MemBlock;
using common::Status;

// The sum packs two numbers into one int32: a largest outputBits of 2 with 4 components gives 2 ×
// 256 + 4 = 516. The low byte gives the count back as long as the count stays below 256.
constexpr int32_t kOutputBitsShift = 8;  // result = largest outputBits × 256 + componentCount

bool IsOpenHandle(const HalftoneHandle* handle) {
  return handle != nullptr && handle->magic == HANDLE_MAGIC;
}

bool IsEmpty(const MemBlock& block) { return block.data == nullptr; }

// Frees the job's table blocks however LoadMethods ends.
class TableBlocksGuard {
 public:
  // The guard holds bare pointers, so both records must outlive it; LoadMethods declares it after
  // them. `components` must point at kComponentSlots records.
  TableBlocksGuard(CommonParams* common, ComponentParams* components)
      : common_(common), components_(components) {}
  // The inits have returned by now, and the table pointers they were given end here, so a method
  // that needs table data while printing must keep its own copy. After an early failure some
  // blocks are still empty and go through MemFree just the same.
  ~TableBlocksGuard() {
    common::MemFree(&common_->halftoneTableBlock);
    for (int32_t i = 0; i < kComponentSlots; ++i) {
      common::MemFree(&components_[i].componentTableBlock);
    }
  }
  TableBlocksGuard(const TableBlocksGuard&) = delete;
  TableBlocksGuard& operator=(const TableBlocksGuard&) = delete;

 private:
  CommonParams* common_;
  ComponentParams* components_;
};

// Table pointers are borrowed from the blocks, not copied, so they are good only until LoadMethods
// returns.
MethodInitParams BuildInitParams(int32_t component, int32_t methodIndex, const CommonParams& common,
                                 const ComponentParams& params) {
  MethodInitParams init{};
  init.component = component;
  init.methodIndex = methodIndex;
  init.resolutionA = common.resolutionA;
  init.resolutionB = common.resolutionB;
  init.resolutionC = common.resolutionC;
  init.resolutionD = common.resolutionD;
  init.outputBits = params.outputBits;
  init.levels = params.levels;
  init.flags = params.flags;
  init.maxPixels = common.maxPixels;
  init.lineWrap = common.lineWrap;
  init.halftoneTable = static_cast<const uint8_t*>(common.halftoneTableBlock.data);
  init.componentTable = static_cast<const uint8_t*>(params.componentTableBlock.data);
  init.halftoneTableSize = common.halftoneTableSize;
  // Without a table the size is forced to 0, so it can be used directly as the readable length.
  init.componentTableSize = init.componentTable != nullptr ? params.componentTableSize : 0;
  return init;
}

// Unlike InitLineMethod, this hands ERR_SKIP_COMPONENT back unchanged, so a group method that asks
// to be left out makes LoadMethods fail the job.
Status InitGroupMethod(int32_t component, const MethodDescriptor& method,
                       const CommonParams& common, const ComponentParams* components,
                       HalftoneHandle* handle) {
  // A job bound with STATE_INIT is refused here, which is why InitHandle must store the state word
  // before it calls LoadMethods.
  if (handle->state == STATE_INIT) return ERR_GROUP_METHOD;
  if (method.initGroup == nullptr || method.release == nullptr || method.binarizeGroup == nullptr) {
    return ERR_INVALID;
  }
  // The slot keeps its method index, so a reset releases whatever the
  // method left behind with the method's own release.
  const Status r =
      method.initGroup(component, &common, components, &handle->methodState[component]);
  // A group method has no export path; anything but 0 is a failure.
  if (r > 0) return ERR_INVALID;
  return r;
}

}  // namespace

Status OpenHandle(HalftoneHandle** out) {
  if (out == nullptr) return ERR_INVALID;
  void* const memory = common::SelfBlockAlloc(sizeof(HalftoneHandle));
  if (memory == nullptr) {
    *out = nullptr;
    return ERR_NOMEMORY;
  }
  // The memory is zero-filled and starts with its own MemBlock.
  auto* const handle = static_cast<HalftoneHandle*>(memory);
  handle->magic = HANDLE_MAGIC;
  // The state has to be STATE_OPEN before the reset, which then skips its release branch; a new
  // handle owns no method states or exports.
  handle->state = STATE_OPEN;
  ResetHandle(handle);
  *out = handle;
  return kOk;
}

// `stateWord` must not be STATE_OPEN: ResetHandle takes that value to mean there is nothing to
// release, so the job's blocks would be dropped without being freed.
int32_t InitHandle(const JobSettings* settings, HalftoneHandle* handle, uint32_t stateWord) {
  if (!IsOpenHandle(handle) || settings == nullptr) return ERR_INVALID;
  // Binding again without closing is allowed; the previous job's methods and exports are released
  // first, while their slots still name the methods.
  if (handle->state != STATE_OPEN) ResetHandle(handle);
  handle->state = stateWord;
  handle->layoutCode = LAYOUT_NONE;

  Status status = kOk;
  // Two contradictory settings are refused before any table is read: a matrix query combined with
  // export, and a non-zero lineWrap whose enable is not 1.
  if ((settings->printMode == PRINT_MODE_QUERY && settings->exportMode == EXPORT_MODE_ON) ||
      (settings->lineWrapEnable != 1 && settings->lineWrap != 0)) {
    status = ERR_INVALID;
  } else {
    status = LoadMethods(settings, handle);
  }
  // LoadMethods stops at the first failure and leaves earlier components running. Since the state
  // word is already set, this reset releases them and the handle can be bound again.
  if (status != kOk) {
    ResetHandle(handle);
    return status;
  }

  int32_t largestBits = 0;
  for (int32_t i = 0; i < kComponentSlots; ++i) {
    // One exported matrix is enough to make the result 0, whatever the other components do.
    if (!IsEmpty(handle->exportBlock[i])) return 0;
    const int32_t bits = handle->components[i].outputBits;
    largestBits = bits > largestBits ? bits : largestBits;
  }
  return largestBits * (1 << kOutputBitsShift) + handle->componentCount;
}

void CloseHandle(HalftoneHandle* handle) {
  if (!IsOpenHandle(handle)) return;
  // The reset must come first, because the block freed next holds the handle and with it the
  // records of what is still to be released.
  ResetHandle(handle);
  common::SelfBlockFree(handle);
}

void ResetHandle(HalftoneHandle* handle) {
  for (int32_t i = 0; i < kComponentSlots; ++i) {
    // The state is tested on each turn, so it may change to STATE_OPEN only after the loop.
    if (handle->state != STATE_OPEN) {
      if (!IsEmpty(handle->methodState[i])) {
        // The slot's methodIndex selects the release routine, so the slot must not be cleared
        // before this point while the state block is in use.
        const MethodDescriptor* method = MethodAt(handle->components[i].methodIndex);
        if (method != nullptr && method->release != nullptr) {
          (void)method->release(&handle->methodState[i]);
        }
      }
      // A method whose release left its block behind, or a block without a
      // method, must not outlive the job either.
      common::MemFree(&handle->methodState[i]);
      common::MemFree(&handle->exportBlock[i]);
    }
    handle->methodState[i] = MemBlock{};
    handle->exportBlock[i] = MemBlock{};
    handle->exportSize[i] = 0;
    handle->components[i] = ComponentSlot{0, 0};
  }
  handle->state = STATE_OPEN;
  handle->componentCount = 0;
}

// Works in two passes: the first loads the tables and fills the slots of all eight components, the
// second starts the methods. A group method's init receives the whole component array, so it must
// be complete before any method starts. On failure the caller has to reset the handle.
Status LoadMethods(const JobSettings* settings, HalftoneHandle* handle) {
  CommonParams common{};
  ComponentParams components[kComponentSlots]{};
  TableBlocksGuard tablesGuard(&common, components);

  common::HalftoneSection section;
  char databaseName[common::kParamSetNameSize];
  RETURN_IF_ERROR(ReadHalftoneSection(settings, &section, databaseName));
  handle->componentCount = static_cast<int32_t>(section.componentCount);
  handle->maxPixels = settings->maxLinePixels;

  RETURN_IF_ERROR(LoadHalftoneTable(static_cast<uint16_t>(section.halftoneTableId), databaseName,
                                    settings, &common.halftoneTableBlock,
                                    &common.halftoneTableSize));
  common.componentCount = handle->componentCount;
  common.resolutionA = settings->resolutionA;
  common.resolutionB = settings->resolutionB;
  common.resolutionC = settings->resolutionC;
  common.resolutionD = settings->resolutionD;
  common.inputBits = kInputBits;
  common.maxPixels = handle->maxPixels;
  common.lineWrap = static_cast<uint16_t>(settings->lineWrap);
  common.pixelStep = kPixelStepUnknown;

  for (int32_t i = 0; i < kComponentSlots; ++i) {
    const common::ComponentEntry& entry = section.components[i];
    ComponentParams& params = components[i];
    params.outputBits = static_cast<int32_t>(entry.outputBits);
    params.levels = static_cast<int32_t>(entry.levels);
    params.flags = ComponentFlags(entry, *settings);
    RETURN_IF_ERROR(LoadComponentTable(static_cast<uint16_t>(entry.tableId), databaseName, settings,
                                       &params.componentTableBlock, &params.componentTableSize));
    const int32_t index = MethodIndexFromCode(static_cast<int32_t>(entry.methodCode));
    // An unknown method code fails the job even for a component with outputBits 0, since the check
    // comes before the second pass skips such components.
    if (index < 0) return ERR_INVALID;
    handle->components[i] = ComponentSlot{index, params.outputBits};
  }

  for (int32_t i = 0; i < kComponentSlots; ++i) {
    if (handle->components[i].outputBits == 0) continue;
    const MethodDescriptor* method = MethodAt(handle->components[i].methodIndex);
    if (method == nullptr) return ERR_INVALID;
    // Preset to a failure, so a descriptor whose kind is neither line nor group is refused.
    Status r = ERR_INVALID;
    if (method->kind == METHOD_LINE) {
      r = InitLineMethod(i, common, components[i], handle);
    } else if (method->kind == METHOD_GROUP) {
      r = InitGroupMethod(i, *method, common, components, handle);
    }
    if (r != kOk) return r;
  }

  // A query job reports one component from here on, so the matrix writers stop after one record.
  // The methods were started with the parameter set's own count in CommonParams.
  if (settings->printMode == PRINT_MODE_QUERY) handle->componentCount = 1;
  return kOk;
}

// Three outcomes: 0 leaves the method running, a negative value drops the component, and a
// positive one turns it into an export. In the last two the slot is cleared, so the release must
// go through the `method` pointer fetched beforehand.
Status InitLineMethod(int32_t component, const CommonParams& common, const ComponentParams& params,
                      HalftoneHandle* handle) {
  ComponentSlot& slot = handle->components[component];
  const MethodDescriptor* method = MethodAt(slot.methodIndex);
  if (method == nullptr || method->init == nullptr || method->release == nullptr) {
    return ERR_INVALID;
  }
  // Methods may rely on a non-null halftoneTable because of this check.
  if (common.halftoneTableBlock.data == nullptr) return ERR_NOMEMORY;
  const MethodInitParams init = BuildInitParams(component, slot.methodIndex, common, params);
  MemBlock* const state = &handle->methodState[component];
  const Status r = method->init(&init, state);
  if (r == kOk) return kOk;

  // Exporting or not, the component is not halftoned from here on.
  slot = ComponentSlot{0, 0};
  if (r < 0) {
    // The slot no longer names the method, so its own release must run now
    // should the failed init have left anything in the block.
    if (state->data != nullptr) (void)method->release(state);
    common::MemFree(state);
    // A skipped component counts as success: its slot now has outputBits 0 and the job goes on
    // without it.
    return r == ERR_SKIP_COMPONENT ? kOk : r;
  }

  // r > 0: the method built an export image of r bytes. Its state goes once
  // the image is copied, so a release failure cannot leave it behind.
  Status status = kOk;
  if (method->exportState == nullptr) {
    status = ERR_INVALID;
  } else if (common::MemAlloc(static_cast<uint32_t>(r), &handle->exportBlock[component]) != kOk) {
    status = ERR_NOMEMORY;
  } else {
    // If the copy fails, the export block stays in the handle and InitHandle's reset frees it.
    handle->exportSize[component] = static_cast<uint32_t>(r);
    status = method->exportState(static_cast<uint8_t*>(handle->exportBlock[component].data),
                                 static_cast<uint32_t>(r), state);
  }
  (void)method->release(state);
  common::MemFree(state);
  return status;
}

}  // namespace dotrune
