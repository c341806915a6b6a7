// Exported C functions of the colour library; each forwards to one internal
// operation and narrows its status.
#include "chromexa.h"

#include "exports/exporthelpers.h"

// Conversion set-up, line, bitmap and pixel conversion.
#include "color/convert/bitmapconversion.h"
#include "color/convert/conversionsetup.h"
#include "color/convert/lineconversion.h"

extern "C" CHX_API int16_t WC4InitColorConversion(ColorContext* context, uint32_t inputKind,
                                                  const void* /*palette*/) {
  return exports::ToExportStatus(chromexa::InitColorConversion(context, inputKind));
}

extern "C" CHX_API int16_t WC4LineColorConversion(const LineBuffers* buffers, int32_t width,
                                                  int32_t start, int32_t endSkip,
                                                  int32_t sourceStride, ColorContext* context) {
  return exports::ToExportStatus(chromexa::ConvertLine(buffers, exports::Low16s(width),
                                                       exports::Low16s(start),
                                                       exports::Low16s(endSkip), sourceStride,
                                                       context));
}

extern "C" CHX_API int16_t WC4BitmapColorConversion(uint32_t sourceFormat, uint32_t outputFormat,
                                                    const uint8_t* source, uint8_t* output,
                                                    int32_t width, int32_t start, int32_t endSkip,
                                                    int32_t sourceStride, ColorContext* context) {
  return exports::ToExportStatus(chromexa::ConvertBitmap(
      sourceFormat, outputFormat, source, output, exports::Low16s(width), exports::Low16s(start),
      exports::Low16s(endSkip), sourceStride, context));
}

extern "C" CHX_API int16_t WC4PixelColorConversion(uint32_t /*unused*/, uint32_t outputFormat,
                                                   uint32_t color, uint32_t* result,
                                                   ColorContext* context) {
  return exports::ToExportStatus(chromexa::ConvertPixel(outputFormat, color, result, context));
}
