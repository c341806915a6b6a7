// Line conversion: one raster line of RGB or gray pixels into one plane per
// ink channel, or gray into a black plane for black-only jobs.
#pragma once

#include <cstdint>

#include "chromexa.h"
#include "color/colorcontext.h"
#include "common/status.h"

namespace chromexa {

// 0, or ERR_INVALID for an output mode without line conversion, a context
// whose tables cannot serve the mode, or a null argument. A source format the
// mode does not handle, or an empty run, writes nothing and gives 0.
[[nodiscard]] common::Status ConvertLine(const LineBuffers* buffers, int16_t width, int16_t start,
                                         int16_t endSkip, int32_t sourceStride,
                                         ColorContext* context);

}  // namespace chromexa
