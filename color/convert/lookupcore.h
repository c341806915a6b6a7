// The per-pixel lookup core: repeated-colour shortcut, direct-mapped colour
// cache, black separation, ink curves and tetrahedral interpolation, run as
// one kernel per channel count, source kind and destination kind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "color/colorcontext.h"
#include "color/colorlut.h"
#include "common/status.h"

namespace chromexa {

enum class SourceKind : uint8_t { kRgb, kGray };
enum class DestKind : uint8_t { kPlanes, kChunky, kRecomposedRgb };

// The instruction set a kernel is built for. Every set gives the same bytes;
// the plain set is built everywhere, so that it is checked against the
// vector sets on every build. AVX2 (x86-64 builds) is taken only where the
// processor has it.
enum class KernelSet : uint8_t { kPlain, kSse2, kAvx2 };

// Whether this build holds kernels of `set` and this processor runs them.
[[nodiscard]] bool HasKernelSet(KernelSet set);

// Read-only tables and the cache of the conversion slot, gathered once per call.
struct LookupTables {
  const uint8_t* cmyTable;          // 256 entries
  const uint8_t (*inkCurves)[256];  // cyan, magenta, yellow, black
  const ColorLut* lut;              // built
  const LookupView* view;           // of lut
  void* cache;                      // ColorCache for 4 channels, WideColorCache for 6 and 7
  void* memo;  // ColorMemoOf<4> or <8> when the table has exactly the kernel's channels, or null
  // The fastest set this build and processor run; if changed, one that
  // HasKernelSet accepts.
  KernelSet kernelSet;
};

struct SourceRun {
  const uint8_t* pixels;  // first pixel to convert
  ptrdiff_t stride;       // bytes from one pixel to the next
  uint8_t red;            // RGB kind: byte offsets within a pixel
  uint8_t green;
  uint8_t blue;
  uint8_t gray;  // gray kind: byte offset of the gray value
};

struct Destination {
  uint8_t* planes[7];  // planar: channel n goes to planes[n], one byte per pixel
  uint8_t* pixels;     // chunky: first output pixel
  ptrdiff_t stride;    // chunky: bytes per output pixel
  uint8_t offset[7];   // chunky: byte of channel n; recomposed RGB: red, green, blue
};

// The tables and cache of the conversion slot for a kernel computing
// `channels` channels. A context that cannot serve it (no ink table, a table
// with fewer channels, no cache of the matching entry form) is ERR_INVALID.
[[nodiscard]] common::Status PrepareLookup(ColorContext& context, uint32_t channels,
                                           LookupTables* tables);

// Converts `count` pixels (zero or fewer: none). The caller has checked that
// the table holds at least `channels` channels and that the cache has the form
// that suits `channels` (4: 8-byte entries, 6 or 7: 12-byte entries);
// `channels` is 4, 6 or 7, and recomposed RGB needs 4; the processor is not
// asked again whether it runs `tables.kernelSet`.
void RunLookupKernel(uint32_t channels, SourceKind source, DestKind dest,
                     const LookupTables& tables, const SourceRun& run, const Destination& out,
                     int32_t count);

}  // namespace chromexa
