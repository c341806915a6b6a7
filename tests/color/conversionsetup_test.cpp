// Conversion set-up: the announced input kind is checked and the output mode
// reported.
#include "color/convert/conversionsetup.h"

#include <gtest/gtest.h>

#include "tests/support/conversioncontext.h"

namespace {

// Checks InitColorConversion over five output modes: kinds 0 to 4 return the context's own mode,
// larger kinds return ERR_INVALID and leave that mode in place, and a null context is refused.
TEST(ConversionSetup, ReportsTheOutputModeForKnownKinds) {
  const auto profile = testsupport::IdentityProfile(4);
  for (const int16_t mode : {MODE_MONO, MODE_RGB, MODE_CMYK, MODE_INK6, MODE_INK7}) {
    testsupport::ConversionContext context(profile, mode, 0, false);
    for (uint32_t kind = 0; kind <= 4; ++kind) {
      EXPECT_EQ(chromexa::InitColorConversion(context.get(), kind), mode) << kind;
    }
    EXPECT_EQ(chromexa::InitColorConversion(context.get(), 5), common::ERR_INVALID);
    // Read as a signed number this kind would be -1 and slip under an upper bound.
    EXPECT_EQ(chromexa::InitColorConversion(context.get(), 0xFFFFFFFFu), common::ERR_INVALID);
    EXPECT_EQ(context.get()->outputMode, mode);
  }
  EXPECT_EQ(chromexa::InitColorConversion(nullptr, 0), common::ERR_INVALID);
}

}  // namespace
