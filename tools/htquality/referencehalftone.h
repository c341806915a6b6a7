// The two halftones every method is compared with, on the same plane and
// the same output levels: serpentine Floyd–Steinberg error diffusion and an
// 8 x 8 Bayer ordered dither, both in floating point.
#pragma once

#include "qualityplane.h"

namespace htquality {

// `levels` output levels 0, 1/(levels-1) ... 1; each pixel takes the nearest
// level (ties go up) and passes 7/16, 3/16, 5/16 and 1/16 of its error on;
// even rows run left to right, odd rows right to left.
Plane FloydSteinberg(const Plane& target, int levels);

// Floyd-Steinberg in the fixed arithmetic of the table diffusion method:
// ink amounts in sixteenths of a level (0 ... 4080), a whole-level
// accumulated value quantised by the method's 512-entry table (uniform
// levels, or with `dotSwap` the dot-swap rule for more than three levels),
// errors in whole levels passed on as 7e, 5e, 3e with its lowest bit cleared
// and e sixteenths, the sub-level remainder to the next pixel. Scanned as
// FloydSteinberg is, so that what differs from it is the arithmetic alone.
Plane FloydSteinbergFixed(const Plane& target, int levels, bool dotSwap);

// FloydSteinbergFixed in the table method's own scan too: each line runs in
// the direction the method's four-line pattern gives `component` (two lines
// each way, the phase shifted by one line per component), the sub-level
// remainder goes two pixels on, and the shares that fall beyond a line's ends
// wait beside it for the next line. It is what a table set prints from the
// arithmetic and scan alone, neither of which the database can change.
Plane FloydSteinbergFixedScan(const Plane& target, int levels, bool dotSwap, int component);

// Level floor(v (levels - 1) + (63.5 - b) / 64) with b the 8 x 8 Bayer
// index: the dots come in the order of the index.
Plane Bayer8(const Plane& target, int levels);

}  // namespace htquality
