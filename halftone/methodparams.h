// The records the frame builds for every component while a job starts: the
// job-wide CommonParams, the per-component ComponentParams and the
// MethodInitParams a line method's init receives.
#pragma once

#include <cstdint>

#include "common/memblock.h"
#include "common/paramset.h"
#include "jobsettings.h"

namespace dotrune {

inline constexpr int32_t kComponentSlots = 8;

// Component flags word: bits 0-2 the entry's flags, then the job's modes,
// bits 16-19 the entry's selector.
inline constexpr uint32_t FLAG_ENTRY_MASK = 0x7u;
// Entry flag bit 0: double-width output prints only a pixel's left dot (two
// levels); without it, the left dot and then both (three levels). Any other
// width refuses it.
inline constexpr uint32_t FLAG_LEFT_DOT_ONLY = 0x1u;
inline constexpr uint32_t FLAG_QUERY = 0x100u;   // printMode 256: matrix query job
inline constexpr uint32_t FLAG_EXPORT = 0x200u;  // exportMode 1 (and not a query job)
inline constexpr uint32_t FLAG_INVERT = 0x400u;  // printModeFlag != 0
inline constexpr uint32_t FLAG_SELECTOR_SHIFT = 16;
inline constexpr uint32_t FLAG_SELECTOR_MASK = 0xFu;

// The print mode of a matrix query job.
inline constexpr int16_t PRINT_MODE_QUERY = 256;

// What every method is told about the input: 8 bits per sample, and no pixel
// step yet (it comes with the first band call).
inline constexpr int32_t kInputBits = 8;
inline constexpr int32_t kPixelStepUnknown = -128;

struct CommonParams {
  int32_t componentCount;  // as read from the parameter set
  int32_t resolutionA;
  int32_t resolutionB;
  int32_t resolutionC;
  int32_t resolutionD;
  int32_t inputBits;  // always kInputBits
  int32_t maxPixels;
  int32_t lineWrap;                     // JobSettings.lineWrap, zero-extended
  int32_t pixelStep;                    // always kPixelStepUnknown
  common::MemBlock halftoneTableBlock;  // the job's "HTTCS000" container
  uint32_t halftoneTableSize;           // bytes in halftoneTableBlock
};

struct ComponentParams {
  int32_t outputBits;
  int32_t levels;
  uint32_t flags;                        // ComponentFlags
  common::MemBlock componentTableBlock;  // the component's own container; empty when none
  uint32_t componentTableSize;           // bytes in componentTableBlock
};

struct MethodInitParams {
  int32_t component;    // 0-7
  int32_t methodIndex;  // registry index; tells apart indexes sharing a descriptor
  int32_t resolutionA;
  int32_t resolutionB;
  int32_t resolutionC;
  int32_t resolutionD;
  int32_t outputBits;
  int32_t levels;
  uint32_t flags;
  int32_t maxPixels;  // methods refuse a negative value with ERR_INVALID
  int32_t lineWrap;
  const uint8_t* halftoneTable;   // validated "HTTCS000" container, never null
  const uint8_t* componentTable;  // validated container, or null when the component has none
  uint32_t halftoneTableSize;     // bytes readable at halftoneTable
  uint32_t componentTableSize;    // bytes readable at componentTable (0 when null)
};

// The flags word of one component of a job.
[[nodiscard]] uint32_t ComponentFlags(const common::ComponentEntry& entry,
                                      const JobSettings& settings);
// Bits 16-19 of a flags word.
[[nodiscard]] inline uint32_t FlagsSelector(uint32_t flags) {
  return (flags >> FLAG_SELECTOR_SHIFT) & FLAG_SELECTOR_MASK;
}

}  // namespace dotrune
