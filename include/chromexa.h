/* Chromexa: colour library of the printer driver core. Converts RGB or gray
 * raster data into ink planes through the job's colour profile.
 *
 * A job: WC4Init, WC4InitColorConversion, then per line
 * WC4LineColorConversion (or the bitmap and pixel forms), WC4Close. Every
 * call works on the caller's thread; the host owns every buffer and keeps it
 * valid during the call. Statuses are in jobsettings.h (PrintcoreStatusText
 * names them); docs/host-guide.md walks through a whole host. */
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
#define INPUT_DIRECT 0  /* RGB or gray bytes: PF_BGR24 ... PF_XRGB32, PF_GRAY8, PF_GRAY32 */
#define INPUT_RGB15 1   /* PF_RGB15 words (no conversion in this library) */
#define INPUT_PALETTE 2 /* PF_INDEX8 indexes (no conversion in this library) */
#define INPUT_GRAY 3    /* PF_GRAY8 bytes */
#define INPUT_MONO 4    /* PF_MONO1 bits (no conversion in this library) */

/* Output modes, as WC4InitColorConversion reports them: what the job's
 * parameter set makes of a pixel. Planes (WC4LineColorConversion) and ink
 * channels hold one byte per pixel, 0 = no ink ... 255 = full ink.
 *   MODE_MONO   black only: plane 3 alone, from gray sources
 *   MODE_RGB    printed RGB (JobSettings.rgbOutput = 1): bitmap and pixel
 *               conversion only; WC4LineColorConversion refuses it
 *   MODE_CMYK   planes 0-3: cyan, magenta, yellow, black
 *   MODE_INK6   planes 0-5: 0-3 as in MODE_CMYK, 4 and 5 the profile's two
 *               extra inks (light cyan and light magenta in the sample)
 *   MODE_INK7   planes 0-6: as MODE_INK6, and 6 the third extra ink (light
 *               black in the sample)
 * Plane n is always channel n of the profile's ink table; the halftone
 * library's component n halftones it. */
#define MODE_MONO 1
#define MODE_RGB 3
#define MODE_CMYK 4
#define MODE_INK6 6
#define MODE_INK7 7

/* Opaque per-job colour context; created by WC4Init, released by WC4Close.
 * One context must not be used by two threads at once (conversion and
 * correction write its caches); separate contexts are independent. */
typedef struct ColorContext ColorContext;

/* One raster line for WC4LineColorConversion, filled by the host for each
 * call: the source pixels and one output plane per ink channel (plane n
 * receives channel n). Only the planes the output mode writes are used
 * (MODE_MONO: planes[3] alone; MODE_CMYK: 0-3; MODE_INK6: 0-5; MODE_INK7:
 * 0-6); the others may be NULL. */
typedef struct LineBuffers {
  uint32_t sourceFormat; /* PF_BGR24, PF_BGRX32, PF_XBGR32, PF_RGB24, PF_XRGB32,
                            PF_GRAY8 or PF_GRAY32; others write nothing */
  const uint8_t* source; /* pixel 0 of the line (not the first converted one) */
  uint8_t* planes[7];    /* byte 0 of each plane, for pixel 0; each plane needs
                            width - endSkip bytes */
} LineBuffers;

/* Pixel runs. The conversion, correction and black-dot calls take a width,
 * a start and an end skip (each read in its low 16 bits, signed) and the
 * address of pixel 0; they work on pixels start ... width - endSkip - 1. A
 * run of no pixels (also a negative start or end skip) touches nothing and
 * returns 0, so it needs no buffers (WC4BitmapColorConversion still wants
 * both). Buffers must hold every pixel up to
 * width - endSkip; the library cannot check their sizes. */

/* Starts a job: selects the job's parameter set in the database that
 * settings names, loads its colour tables and prepares the curves.
 *   holder    receives the new context (set to NULL on failure); must not
 *             be NULL. What it held before is not looked at: close an
 *             earlier context first, or use WC4Reset.
 *   settings  the job (see jobsettings.h); read during the call only.
 * Returns 0 or 1 (1 when settings->adjustMode is 1) with a context;
 * ERR_FILEIO when the database or an entry cannot be read, ERR_INVALID when
 * no parameter set matches the settings (or holder is NULL), ERR_NOMEMORY
 * when memory runs out or any colour table cannot be prepared; a value
 * above 1 is the format kind of a parameter set table this library does
 * not read, and no context is made. */
CHX_API int16_t WC4Init(ColorContext** holder, const JobSettings* settings);

/* Ends a job: frees the context and everything it holds. NULL is allowed.
 * Always 0. The host's pointer is left as it was and must not be used. */
CHX_API int16_t WC4Close(ColorContext* context);

/* Re-binds the context in *holder to new settings. When the settings WC4Reset
 * compares (the words 0x00-0x18, 0x40, 0x42 and settingsStamp; with
 * adjustMode 1 also matchingMethod, inputGamma and the balances; never the
 * database name or directory) are unchanged, the context stays and the
 * result is 2 or 3 (2 | the adjustMode-1 flag). Otherwise the context is
 * closed and the result is WC4Init's on the new settings (*holder NULL on
 * failure). A holder holding NULL behaves as WC4Init. NULL holder or
 * settings: ERR_INVALID. */
CHX_API int16_t WC4Reset(ColorContext** holder, const JobSettings* settings);

/* Announces the kind of source (INPUT_...) the host will convert and reports
 * what the conversions produce. palette: not read (may be NULL).
 * Returns the output mode (MODE_...), or ERR_INVALID for a kind above 4 or a
 * NULL context. Changes nothing; call it after WC4Init, again whenever the
 * kind of source changes. */
CHX_API int16_t WC4InitColorConversion(ColorContext* context, uint32_t inputKind,
                                       const void* palette);

/* Converts one line of RGB or gray pixels into one ink plane per channel of
 * the output mode (plane bytes 0 = no ink ... 255 = full ink).
 *   buffers       the source and planes (see LineBuffers); not NULL.
 *   width, start, endSkip   the run (see "Pixel runs").
 *   sourceStride  bytes from one source pixel to the next; 0 for the
 *                 format's own size (3 for PF_RGB24). Not the bytes of a
 *                 line: a wrong stride reads outside the line, which the
 *                 library cannot see.
 * Returns 0; ERR_INVALID for a NULL buffers record or context, a NULL
 * source or NULL plane that the mode writes (for a run of one pixel or
 * more), or MODE_RGB (no line conversion), with nothing written. A source
 * format the mode does not convert writes nothing and returns 0 (MODE_MONO
 * converts PF_GRAY8 only). Lines may be converted in any order. */
CHX_API int16_t WC4LineColorConversion(const LineBuffers* buffers, int32_t width, int32_t start,
                                       int32_t endSkip, int32_t sourceStride,
                                       ColorContext* context);

/* Converts a run of chunky pixels into chunky pixels of another format:
 * RGB or gray sources into ink pixels (PF_CMYK32, PF_KYMC32 for four-ink
 * jobs; PF_INK6, PF_INK6R; PF_INK7, PF_INK7R), into the printed colour as
 * RGB (PF_BGR24 ... PF_XRGB32), or PF_GRAY8 into PF_BLACK8 (black amount)
 * or PF_GRAY8 (printed gray). Choose an output format that suits the
 * context's output mode.
 *   source, output  pixel 0 of each, never NULL; may be the same buffer
 *                   when both formats have the same size.
 *   width, start, endSkip   the run (see "Pixel runs").
 *   sourceStride    bytes from one source pixel to the next, 0 for the
 *                   source format's size; output pixels are packed.
 * Returns 0; ERR_INVALID for an output format it does not handle, a NULL
 * context, or a NULL source or output, or an ink output the context has
 * no table for (nothing written). A source the output cannot take writes
 * nothing and returns 0. */
CHX_API int16_t WC4BitmapColorConversion(uint32_t sourceFormat, uint32_t outputFormat,
                                         const uint8_t* source, uint8_t* output, int32_t width,
                                         int32_t start, int32_t endSkip, int32_t sourceStride,
                                         ColorContext* context);

/* Converts one packed colour (solid fills, text). unused: not read.
 *   MODE_MONO  format PF_GRAY32: gray in bits 24-31 -> printed gray there
 *   MODE_RGB   PF_XBGR32: red bits 0-7, green 8-15, blue 16-23 -> same layout
 *              PF_XRGB32: blue bits 0-7, green 8-15, red 16-23 -> same layout
 *   MODE_CMYK  PF_CMYK32: blue 0-7, green 8-15, red 16-23 -> black 0-7,
 *              yellow 8-15, magenta 16-23, cyan 24-31
 *              PF_KYMC32: red 0-7, green 8-15, blue 16-23 -> cyan 0-7,
 *              magenta 8-15, yellow 16-23, black 24-31
 *   result     receives the converted value; not NULL.
 * Returns 0, or ERR_INVALID (result untouched) for any other mode and
 * format (MODE_INK6 and MODE_INK7 have none), a NULL result or context. */
CHX_API int16_t WC4PixelColorConversion(uint32_t unused, uint32_t outputFormat, uint32_t color,
                                        uint32_t* result, ColorContext* context);

/* Corrects RGB pixels through the set's matching table, after the input
 * gamma curve, in place (source == destination) or into destination at the
 * same offsets. format: a PixelFormat number; formats that hold no RGB
 * (PF_INDEX8, PF_MONO1, unknown numbers) are left as they are.
 * Returns 0; ERR_INVALID for a NULL context, or a NULL source or
 * destination for a run of one pixel or more. */
CHX_API int16_t WC4BitmapColorCorrection(uint32_t format, const uint8_t* source,
                                         uint8_t* destination, int32_t width, int32_t start,
                                         int32_t endSkip, ColorContext* context);

/* Corrects one packed colour. type 2: red bits 0-7, green 8-15, blue 16-23;
 * type 5: blue 0-7, green 8-15, red 16-23; bits 24-31 ignored. result
 * receives the corrected colour in the same layout, bits 24-31 zero; not
 * NULL. Returns 0; ERR_INVALID (result 0) for another type; ERR_INVALID for
 * a NULL result. */
CHX_API int16_t WC4PixelColorCorrection(uint32_t type, uint32_t value, uint32_t* result,
                                        ColorContext* context);

/* Profile queries: which colour profile the job uses. Each returns the
 * profile's 32-bit tag (its 4 bytes as a little-endian value) and writes a
 * result; the third argument is not read. A NULL context or result returns
 * 0 and writes nothing.
 *   WC4GetSearchData   8 bytes: the first search word, most significant
 *                      byte first, then the second search word's upper and
 *                      lower 16 bits as two little-endian 16-bit values. From
 *                      the set's search data record when the set has one,
 *                      else from the parameter set.
 *   WC4GetSearchDataC  the same, always from the parameter set.
 *   WC4GetProfileName  24 bytes, copied as stored (NUL-terminated only when
 *                      the name is shorter than 24 characters: print it with
 *                      "%.24s"). The search data record's name when the set
 *                      has one, else the parameter set's second name.
 *   WC4GetProfileNameC the parameter set's second name, always.
 * Without search data both forms answer the same. */
CHX_API uint32_t WC4GetSearchData(ColorContext* context, uint8_t result[8], uint32_t unused);
CHX_API uint32_t WC4GetSearchDataC(ColorContext* context, uint8_t result[8], uint32_t unused);
CHX_API uint32_t WC4GetProfileName(ColorContext* context, char name[24], uint32_t unused);
CHX_API uint32_t WC4GetProfileNameC(ColorContext* context, char name[24], uint32_t unused);

/* Black dots for 1-bit rows the host has already reduced to dots (one bit
 * per pixel, most significant bit first, (width + 7) / 8 bytes each).
 *   MODE_CMYK: plane1-3 hold red, green and blue bits (1 = light); they
 *              become cyan, magenta and yellow dot bits, and plane4 (cleared
 *              over the whole row first) black, so black prints with black
 *              ink alone. All four planes needed.
 *   MODE_MONO: plane4's bits are inverted (white bits -> black dots);
 *              plane1-3 are not used and may be NULL.
 * Bits outside start ... width - endSkip - 1 keep their values. unused: not
 * read. Returns 0; ERR_INVALID for another output mode, a NULL context or a
 * NULL plane the mode uses. */
CHX_API int16_t WC4OnDotBlack(uint8_t* plane1, uint8_t* plane2, uint8_t* plane3, uint8_t* plane4,
                              int32_t width, int32_t start, int32_t endSkip, uint32_t unused,
                              ColorContext* context);

#ifdef __cplusplus
}
#endif

#endif /* CHROMEXA_H */
