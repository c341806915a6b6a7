// HalftoneHandle: the per-job record of the halftone library, and its
// lifecycle: open, bind to a job (starting one method per component), reset
// and close.
#pragma once

#include <cstdint>

#include "common/memblock.h"
#include "common/status.h"
#include "halftone/methodparams.h"
#include "jobsettings.h"

namespace dotrune {

inline constexpr uint32_t HANDLE_MAGIC = 0x4F50454Eu;     // "OPEN"
inline constexpr uint32_t STATE_OPEN = 0;                 // not bound to a job
inline constexpr uint32_t STATE_INIT = 0x494E4954u;       // "INIT": bound by HT2Init
inline constexpr uint32_t STATE_COMPONENT = 0x12345678u;  // bound by HT2InitComponent
inline constexpr int32_t LAYOUT_NONE = -128;

struct ComponentSlot {
  int32_t methodIndex;  // registry index
  int32_t outputBits;   // 0 = the component is not halftoned
};

}  // namespace dotrune

// Declared opaque in the public header; defined here for the library.
struct HalftoneHandle {
  common::MemBlock selfBlock;  // holds the handle itself; freed last
  uint32_t magic;              // HANDLE_MAGIC from open on; never cleared
  uint32_t state;              // STATE_OPEN, STATE_INIT or STATE_COMPONENT
  int32_t componentCount;
  int32_t maxPixels;      // widest line a band call may touch
  int32_t layoutCode;     // layout of the last band call; LAYOUT_NONE after init
  int16_t bytesPerPixel;  // from the layout row of layoutCode
  int16_t componentOffset[dotrune::kComponentSlots];  // -1 = absent from the layout
  common::MemBlock methodState[dotrune::kComponentSlots];
  dotrune::ComponentSlot components[dotrune::kComponentSlots];
  common::MemBlock exportBlock[dotrune::kComponentSlots];  // exported matrix containers
  uint32_t exportSize[dotrune::kComponentSlots];           // bytes in exportBlock
};

namespace dotrune {

// HT2Open: ERR_INVALID for a null `out`; ERR_NOMEMORY (and *out null) when
// the handle cannot be allocated.
[[nodiscard]] common::Status OpenHandle(HalftoneHandle** out);
// HT2Init (stateWord STATE_INIT) and HT2InitComponent (STATE_COMPONENT): a
// negative status, 0 when a component exported a matrix, else the largest
// outputBits × 256 + componentCount.
[[nodiscard]] int32_t InitHandle(const JobSettings* settings, HalftoneHandle* handle,
                                 uint32_t stateWord);
// HT2Close: does nothing unless `handle` is an open handle.
void CloseHandle(HalftoneHandle* handle);

// Releases every method state and exported matrix; the handle is then open
// and unbound. Layout cache and maxPixels stay as they are.
void ResetHandle(HalftoneHandle* handle);
// Reads the job's tables and starts the method of every halftoned component.
[[nodiscard]] common::Status LoadMethods(const JobSettings* settings, HalftoneHandle* handle);
// Starts the line method of component `component`, taking over an export
// image when its init announces one.
[[nodiscard]] common::Status InitLineMethod(int32_t component, const CommonParams& common,
                                            const ComponentParams& params, HalftoneHandle* handle);

}  // namespace dotrune
