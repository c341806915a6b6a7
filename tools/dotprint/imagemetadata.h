// What image files say about their pixels beyond the pixels: orientation
// (EXIF, TIFF) and embedded ICC profiles; both applied as sources wrapped
// around a reader, so that the readers stay row by row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "rowsource.h"

namespace dotprint {

// The orientation an EXIF block gives (1 ... 8), 1 when it gives none or
// the block cannot be read. `data` starts with "Exif\0\0" as in a JPEG APP1
// marker, or directly with the TIFF header as in a PNG eXIf chunk.
int ExifOrientation(const uint8_t* data, size_t size);

// `source` with its orientation applied (rows top down, as seen). Turning
// needs every row, so a source with orientation 2 ... 8 is read whole at the
// first ReadRows.
std::unique_ptr<RowSource> ApplyOrientation(std::unique_ptr<RowSource> source);

// `source` with its embedded ICC profile's colours converted to sRGB (gray
// images to gray of the sRGB tone curve) through Little CMS; a profile that
// cannot be used leaves the pixels as they are, with a warning.
std::unique_ptr<RowSource> ConvertToSrgb(std::unique_ptr<RowSource> source);

// The message for a CMYK image, the same for every format: dotprint prints
// RGB and gray images through the colour library.
std::string CmykRefusal(const std::string& path, const std::string& format);

}  // namespace dotprint
