/* Chromexa: colour library of the printer driver core. Converts RGB or gray
 * raster data into ink planes through the job's colour profile. */
#ifndef CHROMEXA_H
#define CHROMEXA_H

#include <stddef.h>
#include <stdint.h>

#include "jobsettings.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(CHX_BUILDING) && defined(__GNUC__)
#define CHX_API __attribute__((visibility("default")))
#else
#define CHX_API
#endif

/* Input kinds announced to WC4InitColorConversion. */
#define INPUT_DIRECT 0
#define INPUT_RGB15 1
#define INPUT_PALETTE 2
#define INPUT_GRAY 3
#define INPUT_MONO 4

/* Output modes (number of output channels). */
#define MODE_MONO 1
#define MODE_RGB 3
#define MODE_CMYK 4
#define MODE_INK6 6
#define MODE_INK7 7

/* Opaque per-job colour context; created by WC4Init, released by WC4Close. */
typedef struct ColorContext ColorContext;

/* One raster line for WC4LineColorConversion: the source pixels and one
 * output plane per ink channel (plane n receives channel n). */
typedef struct LineBuffers {
  uint32_t sourceFormat;
  const uint8_t* source;
  uint8_t* planes[7];
} LineBuffers;

CHX_API int16_t WC4Init(ColorContext** holder, const JobSettings* settings);
CHX_API int16_t WC4Close(ColorContext* context);
CHX_API int16_t WC4Reset(ColorContext** holder, const JobSettings* settings);

CHX_API int16_t WC4InitColorConversion(ColorContext* context, uint32_t inputKind,
                                       const void* palette);
CHX_API int16_t WC4LineColorConversion(const LineBuffers* buffers, int32_t width, int32_t start,
                                       int32_t endSkip, int32_t sourceStride,
                                       ColorContext* context);
CHX_API int16_t WC4BitmapColorConversion(uint32_t sourceFormat, uint32_t outputFormat,
                                         const uint8_t* source, uint8_t* output, int32_t width,
                                         int32_t start, int32_t endSkip, int32_t sourceStride,
                                         ColorContext* context);
CHX_API int16_t WC4PixelColorConversion(uint32_t unused, uint32_t outputFormat, uint32_t color,
                                        uint32_t* result, ColorContext* context);

CHX_API int16_t WC4BitmapColorCorrection(uint32_t format, const uint8_t* source,
                                         uint8_t* destination, int32_t width, int32_t start,
                                         int32_t endSkip, ColorContext* context);
CHX_API int16_t WC4PixelColorCorrection(uint32_t type, uint32_t value, uint32_t* result,
                                        ColorContext* context);

CHX_API uint32_t WC4GetSearchData(ColorContext* context, uint8_t result[8], uint32_t unused);
CHX_API uint32_t WC4GetSearchDataC(ColorContext* context, uint8_t result[8], uint32_t unused);
CHX_API uint32_t WC4GetProfileName(ColorContext* context, char name[24], uint32_t unused);
CHX_API uint32_t WC4GetProfileNameC(ColorContext* context, char name[24], uint32_t unused);

CHX_API int16_t WC4OnDotBlack(uint8_t* plane1, uint8_t* plane2, uint8_t* plane3, uint8_t* plane4,
                              int32_t width, int32_t start, int32_t endSkip, uint32_t unused,
                              ColorContext* context);

#ifdef __cplusplus
}
#endif

#endif /* CHROMEXA_H */
