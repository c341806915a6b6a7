// Narrowing helpers used by the thin exported functions: statuses become the
// signed 16-bit results, and arguments read in their low 16 bits are cut here.
#pragma once

#include <cstdint>

#include "common/status.h"

namespace exports {

inline int16_t ToExportStatus(common::Status status) { return static_cast<int16_t>(status); }
inline int16_t Low16s(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}
inline uint16_t Low16u(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFFu); }

}  // namespace exports
