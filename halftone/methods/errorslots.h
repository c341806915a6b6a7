// Line-to-line continuity of the error rows kept by the diffusion methods.
#pragma once

#include <cstdint>

namespace dotrune {

// Whether line `line`, following `lastLine`, continues the error row of the
// previous line: consecutive lines do, every line does in export mode
// (lineWrap -1), and line 0 does after the job's last line number
// (lineWrap − 1). Any other jump restarts the diffusion from zero errors.
inline bool KeepsErrorSlots(int32_t line, int32_t lastLine, int32_t lineWrap) {
  const int64_t next = static_cast<int64_t>(lastLine) + 1;
  return line == next || lineWrap == -1 || (lineWrap != 0 && next == lineWrap && line == 0);
}

}  // namespace dotrune
