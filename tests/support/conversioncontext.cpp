// A colour context prepared directly from a reference profile.
#include "tests/support/conversioncontext.h"

#include <cstring>

#include "color/colorlut.h"

namespace testsupport {

ConversionContext::ConversionContext(const ReferenceProfile& profile, int16_t outputMode,
                                     int16_t rgbOutput, bool withTable)
    : context_(std::make_unique<ColorContext>()) {
  ColorContext& c = *context_;
  // Must come before the copies below. Whatever is not set afterwards stays zero, the conversion
  // slot included when `withTable` is false.
  std::memset(&c, 0, sizeof c);
  std::memcpy(c.cmyTable, profile.cmy.data(), 256);
  for (int k = 0; k < 4; ++k) std::memcpy(c.inkCurves[k], profile.curves[k].data(), 256);
  c.outputMode = outputMode;
  c.setup.settings.rgbOutput = rgbOutput;
  c.setup.outputChannels = outputMode;
  c.keyLayout = chromexa::KEY_LAYOUT;
  if (!withTable) {
    ok_ = true;
    return;
  }
  // A failed preparation only clears ok_, so a test has to check ok() before it converts.
  ok_ = chromexa::PrepareSlot(&c.lutSlot[chromexa::kInkSlot], chromexa::kInkSlot, profile.channels,
                              profile.gridPoints(), profile.levels.data(),
                              profile.planar.data()) == common::kOk;
}

// The body runs before context_ is destroyed, while the slot still exists. It also runs for a
// context built without a table, whose slot is all zero.
ConversionContext::~ConversionContext() { chromexa::FreeSlot(&context_->lutSlot[0]); }

}  // namespace testsupport
