// Conversion set-up: checks the kind of source the host announces and
// reports the context's output mode.
#pragma once

#include <cstdint>

#include "color/colorcontext.h"
#include "common/status.h"

namespace chromexa {

// The context's outputMode, or ERR_INVALID for an input kind of 5 or more
// (or no context). Nothing in the context changes.
[[nodiscard]] common::Status InitColorConversion(const ColorContext* context, uint32_t inputKind);

}  // namespace chromexa
