// Conversion set-up: nothing is prepared, because RGB and gray sources go
// through the lookup core pixel by pixel.
#include "color/convert/conversionsetup.h"

#include "chromexa.h"

namespace chromexa {

common::Status InitColorConversion(const ColorContext* context, uint32_t inputKind) {
  if (context == nullptr || inputKind > INPUT_MONO) return common::ERR_INVALID;
  return context->outputMode;
}

}  // namespace chromexa
