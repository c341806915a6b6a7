// Exported C functions of the colour library; each forwards to one internal
// operation and narrows its status.
#include "chromexa.h"
#include "color/colorcontext.h"
#include "color/colorcorrection.h"
#include "color/convert/bitmapconversion.h"
#include "color/convert/conversionsetup.h"
#include "color/convert/lineconversion.h"
#include "color/dotblack.h"
#include "color/profilequery.h"
#include "exports/exporthelpers.h"

using exports::Low16s;
using exports::ToExportStatus;

extern "C" {

// Forms the C boundary of the colour library: each call hands its arguments to one chromexa
// operation, and the context pointer links the calls of a job. A job starts by filling the holder,
// sets up conversion before it converts lines, and ends by closing the context. Signed results
// keep only their low 16 bits, which leaves codes such as -138 unchanged. Pixel counts are cut to
// 16 bits as well, while strides, formats and colour values pass whole.
CHX_API int16_t WC4Init(ColorContext** holder, const JobSettings* settings) {
  return ToExportStatus(chromexa::InitContext(holder, settings));
}

CHX_API int16_t WC4Close(ColorContext* context) {
  return ToExportStatus(chromexa::CloseContext(context));
}

// Takes the holder rather than the context because a reset can leave it empty: after a failure the
// holder is null. Callers must therefore read the pointer from the holder again before the next
// call.
CHX_API int16_t WC4Reset(ColorContext** holder, const JobSettings* settings) {
  return ToExportStatus(chromexa::ResetContext(holder, settings));
}

CHX_API int16_t WC4BitmapColorCorrection(uint32_t format, const uint8_t* source,
                                         uint8_t* destination, int32_t width, int32_t start,
                                         int32_t endSkip, ColorContext* context) {
  // The three counts keep their low 16 bits and are read as signed, so 32767 is the largest that
  // survives: 40000 arrives as -25536 and 70000 as 4464.
  return ToExportStatus(chromexa::CorrectBitmap(context, format, source, destination, Low16s(width),
                                                Low16s(start), Low16s(endSkip)));
}

CHX_API int16_t WC4PixelColorCorrection(uint32_t type, uint32_t value, uint32_t* result,
                                        ColorContext* context) {
  return ToExportStatus(chromexa::CorrectPixel(context, type, value, result));
}

CHX_API uint32_t WC4GetSearchData(ColorContext* context, uint8_t result[8], uint32_t /*unused*/) {
  return chromexa::GetSearchData(context, result);
}

CHX_API uint32_t WC4GetSearchDataC(ColorContext* context, uint8_t result[8], uint32_t /*unused*/) {
  return chromexa::GetSearchDataFromSet(context, result);
}

// The result is no status and is returned at its full 32 bits; the host example takes nonzero to
// mean that the name can be printed, and prints at most 24 characters.
CHX_API uint32_t WC4GetProfileName(ColorContext* context, char name[24], uint32_t /*unused*/) {
  return chromexa::GetProfileName(context, name);
}

CHX_API uint32_t WC4GetProfileNameC(ColorContext* context, char name[24], uint32_t /*unused*/) {
  return chromexa::GetProfileNameFromSet(context, name);
}

CHX_API int16_t WC4OnDotBlack(uint8_t* plane1, uint8_t* plane2, uint8_t* plane3, uint8_t* plane4,
                              int32_t width, int32_t start, int32_t endSkip, uint32_t /*unused*/,
                              ColorContext* context) {
  return ToExportStatus(chromexa::SeparateDotBlack(context, plane1, plane2, plane3, plane4,
                                                   Low16s(width), Low16s(start), Low16s(endSkip)));
}

// Conversion set-up, line, bitmap and pixel conversion.

CHX_API int16_t WC4InitColorConversion(ColorContext* context, uint32_t inputKind,
                                       const void* /*palette*/) {
  // A result of zero or more is the output mode, not bare success. The host example uses it as the
  // number of ink planes, except that MODE_MONO needs four plane pointers and MODE_RGB is turned
  // away.
  return ToExportStatus(chromexa::InitColorConversion(context, inputKind));
}

CHX_API int16_t WC4LineColorConversion(const LineBuffers* buffers, int32_t width, int32_t start,
                                       int32_t endSkip, int32_t sourceStride,
                                       ColorContext* context) {
  // The stride stays a 32-bit value here, unlike the three counts before it.
  return ToExportStatus(chromexa::ConvertLine(buffers, Low16s(width), Low16s(start),
                                              Low16s(endSkip), sourceStride, context));
}

CHX_API int16_t WC4BitmapColorConversion(uint32_t sourceFormat, uint32_t outputFormat,
                                         const uint8_t* source, uint8_t* output, int32_t width,
                                         int32_t start, int32_t endSkip, int32_t sourceStride,
                                         ColorContext* context) {
  return ToExportStatus(chromexa::ConvertBitmap(sourceFormat, outputFormat, source, output,
                                                Low16s(width), Low16s(start), Low16s(endSkip),
                                                sourceStride, context));
}

CHX_API int16_t WC4PixelColorConversion(uint32_t /*unused*/, uint32_t outputFormat, uint32_t color,
                                        uint32_t* result, ColorContext* context) {
  return ToExportStatus(chromexa::ConvertPixel(outputFormat, color, result, context));
}

}  // extern "C"
