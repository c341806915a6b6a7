/* Dotrune: halftone library of the printer driver core. Turns ink planes into
 * 1/2/4-bit packed dots, or hands its dither matrices to the host.
 *
 * A job: HT2Open, HT2Init (or HT2InitComponent), then for every line of every
 * band, in order, HT2Binary per halftoned component (or HT2BinaryComponent
 * once), HT2Close. Every call works on the caller's thread; the host owns
 * every buffer. Statuses are in jobsettings.h (PrintcoreStatusText names
 * them); docs/host-guide.md walks through a whole host.
 *
 * Packed dot lines: outputBits (1, 2, 4 or 8) bits per pixel, most
 * significant bits first: pixel x takes the outputBits bits that start
 * x * outputBits bits after the most significant bit of byte 0. Dot value 0
 * = no dot, up to the component's levels - 1 (2-bit double-width sets: two
 * 1-bit dots, the left one in the higher bit). A line of w pixels needs
 * (w * outputBits + 7) / 8 bytes. */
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

/* Layout code of the halftone library's own planar form: every component has
 * its own input buffer of one byte per pixel (0 = no ink ... 255 = full ink),
 * as WC4LineColorConversion writes its planes. The chunky ink formats of the
 * colour library (PF_BLACK8, PF_BLACK32, PF_CMYK32, PF_KYMC32, PF_INK6,
 * PF_INK6R, PF_INK7, PF_INK7R) are layout codes too: component n then reads
 * ink channel n inside each pixel. */
#define LAYOUT_PLANAR 128

/* Opaque halftone handle; created by HT2Open, released by HT2Close. It
 * carries each component's error-diffusion state from line to line: one
 * handle must not be used by two threads at once; separate handles are
 * independent. */
typedef struct HalftoneHandle HalftoneHandle;

/* BinParm, 164 bytes, little-endian, written by HT2GetBinParm:
 *   offset 0          int32 componentCount (halftoned components)
 *   offset 4 + 20*i   int16 outputBits of component i (0 = not halftoned),
 *                     then 18 zero bytes */
#pragma pack(push, 1)
typedef struct BinParmComponent {
  int16_t outputBits;
  uint8_t zero[18];
} BinParmComponent;

typedef struct BinParm {
  int32_t componentCount;
  BinParmComponent components[8];
} BinParm;

/* Short dither-matrix format (HT2GetHSDitherMatrix), little-endian: int16
 * count, then per matrix this record followed by width*height int16
 * thresholds 0-255, row by row. recordSize = width*height*2 + 6 (the next
 * record follows it). */
typedef struct HSMatrixRecord {
  int16_t width;
  int16_t height;
  int16_t recordSize;
} HSMatrixRecord;

/* General dither-matrix format (HT2GetDitherMatrix), 16-bit fields
 * little-endian: int16 count, then per matrix this header followed by
 * `planes` pointer-sized plane buffer slots, stored unaligned in host order
 * (the first record's first slot is at byte 10: copy pointers in and out
 * with memcpy). recordSize = planes * sizeof(void *) + 8. */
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

/* Creates a handle, not yet bound to a job. out receives it (NULL on
 * failure); must not be NULL. Returns 0, ERR_INVALID for a NULL out,
 * ERR_NOMEMORY. */
DTR_API int16_t HT2Open(HalftoneHandle** out);

/* Binds the handle to a job (settings first, the handle second): selects the
 * job's parameter set, loads its halftone tables and starts each halftoned
 * component's method. A handle already bound is released from its old job
 * first. The resolutions must be set (see jobsettings.h).
 * Returns (largest outputBits) * 256 + component count on success, for
 * example 260 for four 1-bit inks; 0 when the job exports dither matrices
 * instead (printMode 256 or exportMode 1; see HT2GetDitherMatrixSize). A
 * negative status leaves the handle open and unbound: ERR_INVALID (no
 * matching set, bad settings or resolutions, a method that refuses the
 * job, a NULL or unopened handle), ERR_FILEIO, ERR_NOMEMORY, or
 * ERR_GROUP_METHOD when a component uses the joint two-component method,
 * which needs HT2InitComponent. */
DTR_API int16_t HT2Init(const JobSettings* settings, HalftoneHandle* handle);

/* As HT2Init, for hosts that halftone through HT2BinaryComponent: accepts
 * every method, the joint two-component one included. Same results, as a
 * 32-bit value. */
DTR_API int32_t HT2InitComponent(const JobSettings* settings, HalftoneHandle* handle);

/* Frees the handle and every method state and matrix it holds. NULL, or a
 * pointer that is not an open handle, does nothing. */
DTR_API void HT2Close(HalftoneHandle* handle);

/* Reports each component's output depth for a job without a handle.
 *   selector  BINPARM_DETAIL_SELECTOR: each component's own outputBits;
 *             any other value: every halftoned component reports the largest.
 *   settings  the job; binParm: the host's 164-byte BinParm, not NULL.
 * Returns 0 (with printMode 256, or exportMode 1 and printMode 0 or 2, the
 * buffer is all zero), or the status of reading the set (the buffer then
 * all zero); ERR_INVALID for NULL settings or buffer. */
DTR_API int16_t HT2GetBinParm(uint32_t selector, const JobSettings* settings,
                              void* binParm /* 164 bytes */);

/* Halftones one run of one line of one component.
 *   src         the run's first input pixel (pixel x of the line) in the
 *               layout layoutCode names: with LAYOUT_PLANAR the component's
 *               plane; with a chunky format the pixel, whose byte of this
 *               component the library finds itself. May be NULL only when
 *               the run binarises no pixel.
 *   dst         this component's packed dot line at pixel 0 (not pixel x);
 *               needs ((x + width) * outputBits + 7) / 8 bytes. Only the
 *               bits of pixels x ... x + width - 1 are written.
 *   layoutCode  LAYOUT_PLANAR or a chunky ink format (see LAYOUT_PLANAR).
 *   component   0-7, a component with outputBits (HT2GetBinParm).
 *   width       pixels in the run; leftClear, rightClear: pixels at its
 *               start and end set to 0 instead of halftoned (together at
 *               most width).
 *   x           dot position of the run's first pixel.
 *   extraPixels counts only in the bound: x + width + extraPixels must not
 *               exceed JobSettings.maxLinePixels.
 *   reserved    not read.
 *   line        the raster line number (low 16 bits). Error diffusion
 *               carries from one line to the next: send each component's
 *               lines in order, numbered consecutively; a jump restarts it.
 * Returns 0; ERR_INVALID (nothing written) for an unbound handle, a
 * component out of range, not halftoned or not in the layout, a run past
 * maxLinePixels, negative counts, NULL buffers the run needs, or a
 * component of the joint method (use HT2BinaryComponent); or the method's
 * own negative status. Width, clears, x and extraPixels are read in their
 * low 16 bits, signed. */
DTR_API int32_t HT2Binary(const uint8_t* src, uint8_t* dst, int32_t layoutCode, int32_t component,
                          int32_t width, int32_t leftClear, int32_t rightClear, int32_t x,
                          int32_t extraPixels, uint32_t reserved, uint32_t line,
                          HalftoneHandle* handle);

/* Halftones one line of every halftoned component in one call; the only way
 * to the joint two-component method. Needs a handle bound by
 * HT2InitComponent.
 *   srcs[i]    component i's input line at pixel 0 (not NULL for a halftoned
 *              component; the joint method also reads its partner's).
 *   dsts[i]    component i's packed dot line at pixel 0, sized as for
 *              HT2Binary (not NULL for a halftoned component).
 *   ends[i], starts[i]  the pixels starts[i] ... ends[i] - 1 are halftoned
 *              (ends[i] at most maxLinePixels); the joint method may write
 *              them back, so they are not const.
 *   line       the raster line number, as for HT2Binary.
 * No edge clearing: pixels outside the ranges are untouched. Returns 0;
 * ERR_INVALID for a handle not bound by HT2InitComponent, a NULL array, a
 * NULL entry or bad range of a halftoned component, or a job with no
 * halftoned component; or a method's negative status. */
DTR_API int32_t HT2BinaryComponent(const uint8_t* const srcs[8], uint8_t* const dsts[8],
                                   int32_t layoutCode, int32_t ends[8], int32_t starts[8],
                                   int32_t line, HalftoneHandle* handle);

/* Dither-matrix queries, for a handle bound to a job that exports matrices
 * (HT2Init returned 0: printMode 256 or exportMode 1).
 * Short format: size = HT2GetHSDitherMatrixSize (0: no matrices, or one is
 * larger than 8 x 8 or has more than one plane), allocate that many bytes,
 * HT2GetHSDitherMatrix writes them.
 * General format: size = HT2GetDitherMatrixSize, allocate, HT2GetDitherMatrix
 * writes the records with empty plane slots; store in each slot a buffer of
 * width * height bytes, then HT2GetDitherMatrixThresholdArray fills them
 * (one byte per threshold, row by row; unused: not read).
 * Records come in a fixed order of components by the job's component count:
 * 4: 3, 2, 1, 0; 6: 3, 2, 1, 0, 5, 4; 7: 3, 2, 1, 0, 6, 5, 4; 8: 3, 2, 1, 0,
 * 7, 6, 5, 4; any other count 0, 1, 2, ... (components without a matrix are
 * skipped; a printMode 256 job counts 1, so it reports one). The size functions return 0 for a
 * NULL handle; the writers ERR_INVALID for a NULL handle or buffer, and the
 * threshold fill for a NULL plane slot (records before it are filled). The
 * writers trust the buffer to be as large as the size function said. */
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
