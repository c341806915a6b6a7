/* Dotrune: halftone library of the printer driver core. Turns ink planes into
 * 1/2/4-bit packed dots, or hands its dither matrices to the host. */
#ifndef DOTRUNE_H
#define DOTRUNE_H

#include <stddef.h>
#include <stdint.h>

#include "jobsettings.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(DTR_BUILDING) && defined(__GNUC__)
#define DTR_API __attribute__((visibility("default")))
#else
#define DTR_API
#endif

/* HT2GetBinParm reports each component's own output depth with this selector
 * (the letters D, E, T, A); any other selector reports the largest depth. */
#define BINPARM_DETAIL_SELECTOR 0x44455441u

/* Layout code of the halftone library's own planar form (one byte per pixel). */
#define LAYOUT_PLANAR 128

/* Opaque halftone handle; created by HT2Open, released by HT2Close. */
typedef struct HalftoneHandle HalftoneHandle;

/* BinParm, 164 bytes, little-endian:
 *   offset 0          int32 componentCount
 *   offset 4 + 20*i   int16 outputBits of component i, then 18 zero bytes */
#pragma pack(push, 1)
typedef struct BinParmComponent {
  int16_t outputBits;
  uint8_t zero[18];
} BinParmComponent;

typedef struct BinParm {
  int32_t componentCount;
  BinParmComponent components[8];
} BinParm;

/* Short dither-matrix format (HT2GetHSDitherMatrix): int16 count, then per
 * matrix this record followed by width*height int16 thresholds, row by row.
 * recordSize = width*height*2 + 6. */
typedef struct HSMatrixRecord {
  int16_t width;
  int16_t height;
  int16_t recordSize;
} HSMatrixRecord;

/* General dither-matrix format (HT2GetDitherMatrix): int16 count, then per
 * matrix this header followed by `planes` pointer-sized plane buffer slots,
 * stored unaligned (the first record's first slot is at byte 10).
 * recordSize = planes * sizeof(void *) + 8. */
typedef struct DitherMatrixRecord {
  int16_t width;
  int16_t height;
  int16_t recordSize;
  int16_t planes;
} DitherMatrixRecord;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(BinParm) == 164, "BinParm is 164 bytes");
static_assert(sizeof(HSMatrixRecord) == 6, "HSMatrixRecord is 6 bytes");
static_assert(sizeof(DitherMatrixRecord) == 8, "DitherMatrixRecord is 8 bytes");
#else
_Static_assert(sizeof(BinParm) == 164, "BinParm is 164 bytes");
_Static_assert(sizeof(HSMatrixRecord) == 6, "HSMatrixRecord is 6 bytes");
_Static_assert(sizeof(DitherMatrixRecord) == 8, "DitherMatrixRecord is 8 bytes");
#endif

DTR_API int16_t HT2Open(HalftoneHandle** out);
DTR_API int16_t HT2Init(const JobSettings* settings, HalftoneHandle* handle);
DTR_API int32_t HT2InitComponent(const JobSettings* settings, HalftoneHandle* handle);
DTR_API void HT2Close(HalftoneHandle* handle);

DTR_API int16_t HT2GetBinParm(uint32_t selector, const JobSettings* settings,
                              void* binParm /* 164 bytes */);

DTR_API int32_t HT2Binary(const uint8_t* src, uint8_t* dst, int32_t layoutCode, int32_t component,
                          int32_t width, int32_t leftClear, int32_t rightClear, int32_t x,
                          int32_t extraPixels, uint32_t reserved, uint32_t line,
                          HalftoneHandle* handle);
DTR_API int32_t HT2BinaryComponent(const uint8_t* const srcs[8], uint8_t* const dsts[8],
                                   int32_t layoutCode, int32_t ends[8], int32_t starts[8],
                                   int32_t line, HalftoneHandle* handle);

DTR_API int32_t HT2GetHSDitherMatrixSize(HalftoneHandle* handle);
DTR_API int32_t HT2GetHSDitherMatrix(void* buffer, HalftoneHandle* handle);
DTR_API int32_t HT2GetDitherMatrixSize(HalftoneHandle* handle);
DTR_API int32_t HT2GetDitherMatrix(void* buffer, HalftoneHandle* handle);
DTR_API int16_t HT2GetDitherMatrixThresholdArray(void* buffer, uint32_t unused,
                                                 HalftoneHandle* handle);

#ifdef __cplusplus
}
#endif

#endif /* DOTRUNE_H */
