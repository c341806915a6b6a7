// The context's 256-entry curves: the four ink curves from brightness and
// balance, the input gamma curve of correction, and the cmy table that
// starts conversion.
#pragma once

#include <cstdint>

#include "color/colorcontext.h"
#include "common/status.h"

namespace chromexa {

// The fixed table of cmyTableMode 0.
extern const uint8_t kDefaultCmyTable[kCurveSize];

// inkCurves from brightnessInEffect and balance; called before any table is loaded.
void BuildInkCurves(ColorContext* context, const ProfileSetup& setup);
// gammaCurve for the set-up's gamma (10, 18, 22; anything else is the identity).
void BuildGammaCurve(ColorContext* context, const ProfileSetup& setup);
// cmyTable in the mode the set-up asks for; the measured mode corrects gray
// through the matching table, which must be ready.
[[nodiscard]] common::Status BuildCmyTable(ColorContext* context, const ProfileSetup& setup);

// The measured mode's smoothing of a gray response t (ink levels): flat runs
// next to steps larger than 1 take single units of the step.
void SpreadCmySteps(uint8_t table[kCurveSize]);

}  // namespace chromexa
