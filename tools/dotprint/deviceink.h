// Printing device values: an image whose channels are ink amounts goes
// straight to the halftone, with the colour tables bypassed, so that a
// measured chart shows what the inks themselves print (the charts a
// profiling tool lays out, step wedges for linearisation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "imagelimits.h"
#include "rowsource.h"

namespace dotprint {

// Opens a TIFF of device values: 8- or 16-bit samples, one channel per ink
// (1 to 8, extra samples counted as inks), interleaved, in strips. Separated
// (CMYK, N-channel) and min-is-white samples are ink amounts as they stand;
// RGB and min-is-black samples are light, so their complements are the ink
// amounts. Rows come out as 8-bit ink amounts, 255 the full ink. The size
// and a strip's memory are held to `limits` as in the other readers. Null
// with *error saying why the file is refused.
std::unique_ptr<RowSource> OpenDeviceImage(const std::string& path, std::string* error,
                                           const ImageLimits& limits = {});

// Deals one row of `channels` interleaved ink amounts out to `planes`
// ink planes (planes[c] gets channel c). (Defined here: the pipeline calls
// it, and a program that opens no TIFF need not carry the TIFF reader.)
inline void SplitDeviceRow(const uint8_t* row, int width, int channels, uint8_t* const* planes) {
  const size_t n = static_cast<size_t>(channels);
  for (int c = 0; c < channels; ++c) {
    uint8_t* plane = planes[c];
    const uint8_t* in = row + c;
    for (int x = 0; x < width; ++x, in += n) plane[x] = *in;
  }
}

}  // namespace dotprint
