// Generators of colour table grids: ink tables from the built-in analytic
// ink model or from an ICC output profile, matching tables as the identity or
// from a pair of RGB profiles. Grids are planar, one vector per channel, the
// byte of grid indices (i0, i1, i2) at (i0 * g + i1) * g + i2, axis 0 red.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace paramdb {

using PlanarGrid = std::vector<std::vector<uint8_t>>;

// Grid levels: the reader's default list for 17 points (0, 16, ... 240, 255),
// otherwise evenly spaced from 0 to 255.
std::vector<uint8_t> DefaultGridLevels(uint32_t gridPoints);

// Share of the dark and the light ink of one colour for a wanted ink amount
// x (0 ... 1): light ink alone in the highlights, the dark ink taking over
// smoothly towards the full tone. Light ink prints `kLightDensity` of the
// dark ink's density, so dark + kLightDensity * light = x where not clipped.
inline constexpr double kLightDensity = 0.4;
std::pair<double, double> LightInkSplit(double x);

// Ink channels: 0 cyan, 1 magenta, 2 yellow, 3 black, then for 6 inks 4 light
// cyan and 5 light magenta, for 7 inks also 6 light black. The table axes
// run from full ink (0) to none (255).
PlanarGrid AnalyticInkGrid(uint32_t inks, const std::vector<uint8_t>& levels);
// How the inks' dots fall relative to each other. By default independently
// of each other. `apart`: pairs of ink channels whose dots are kept apart, as
// a joint pair that prints one dot for the two inks' summed amount does:
// where their coverages add up to at most one they never share a pixel,
// beyond that only the excess prints one dot on the other. `stacked`: a mask
// of ink channels whose dots follow one order of the pixels (one dither
// matrix for all of them), so that an ink's dots lie on those of every ink
// that covers more; those also in `reversed` follow the same order from its
// other end (the matrix's ranks reversed), so they fill first the pixels the
// others leave free. Stacked inks also in `pairs` print dot pairs in double
// width, each dot of a pair half the pixel (the preview counts one dot as 128
// of 255): one dot of each pair falls on the order's pixels first, from its
// start, up to half the ink, then the other dot on the same pixels again. A
// channel is in `apart` or `stacked` at most.
struct DotPlacement {
  std::vector<std::array<uint32_t, 2>> apart;
  uint32_t stacked = 0;
  uint32_t reversed = 0;
  uint32_t pairs = 0;
  bool operator==(const DotPlacement&) const = default;
};

// A tone curve that a halftone method applies to an ink channel before it
// places dots: 256 ink amounts from 0 to 4080 (full coverage).
using ToneCurve = std::array<int64_t, 256>;

// The ink model that prints what the preview shows: dots of the preview's
// ink colours (tools/dotprint/inkpalette.h) on white paper, multiplied in
// linear light. Every RGB grid point is mapped into the printable range by
// interpolating, between the cube's corners, the colours the printer gives
// for no ink, the solid primaries and secondaries and a neutral black;
// cyan, magenta and yellow amounts that print that colour are then solved
// for, with black taking a growing share of the gray part from 35 % gray on,
// light inks taking the light end
// of cyan and magenta (and black) along a smooth split, and every
// amount turned into the table byte whose tone curve (missing curves are
// linear) gives that coverage. Gray therefore prints neutral and white
// gets no ink. The table coordinates are the RGB components themselves
// (the colour library's cmy table 255 - v, as in measured mode through an
// identity matching table), or with `defaultCmyTable` what the library's
// default cmy table makes of them. `inks` 3 gives a four-channel table
// without black, for RGB output: the colour library adds black back into
// each colour's complement, so cyan, magenta and yellow alone must print it.
// Where the coverages of all channels add up to more than `totalInk`
// percent, black takes more of the gray part and the colour inks are solved
// again for the same colour (the least black that meets the limit); where
// even full black does not, cyan, magenta and yellow are scaled down together.
// With `placement` the model prints the dots so (DotPlacement), so that the
// table is neutral for a set that halftones them so.
// With 6 and 7 inks light cyan and light magenta rise alone to
// kLightInkPeak coverage before the dark ink takes over; `lightPeakAtBlack`
// lowers that peak with the black amount, to this coverage at full black,
// so that dark colours (and dark grays) print with the dark inks.
inline constexpr double kLightInkPeak = 0.7;
PlanarGrid BalancedInkGrid(uint32_t inks, const std::vector<uint8_t>& levels,
                           const std::vector<ToneCurve>& toneCurves, bool defaultCmyTable,
                           double totalInk = 300, const DotPlacement& placement = {},
                           double lightPeakAtBlack = kLightInkPeak);

// A tone curve for RGB output, where the colour library's only conversion
// is the ink curves and cyan, magenta and yellow each get 255 - R, G, B: at
// ink level L channel `channel` (0 cyan, 1 magenta, 2 yellow) covers what the
// balanced model's three inks need to print the neutral gray 255 - L, so
// equal levels of the three print gray. With `stacked` the three inks' dots
// are stacked in one order (DotPlacement), as one matrix for all three
// places them.
ToneCurve GrayBalanceCurve(uint32_t channel, bool stacked = false);

// Linear-light RGB of white paper printed with the given coverages (0 ... 1)
// of ink channels 0 ... 7, as the preview renders it, the dots placed as
// `placement` says. Throws std::invalid_argument for a placement that names a
// channel above 7 or one channel twice.
std::array<double, 3> PrintedLinear(const std::array<double, 8>& coverage,
                                    const DotPlacement& placement = {});

// The same axes read as sRGB and converted to a CMYK output profile; 6 and 7
// inks split cyan, magenta (and black) by LightInkSplit. Where cyan, magenta,
// yellow and black add up to more than `totalInk` percent, cyan, magenta and
// yellow are scaled down together (black kept), which keeps grays neutral.
// Each amount becomes the table byte its tone curve turns into it, as in the
// balanced model. The table is read with the cmy table 255 - v (cmyTableMode
// 2, or 1 through an identity matching table). Throws std::runtime_error
// when the profile cannot be used.
PlanarGrid ProfileInkGrid(const std::string& profilePath, uint32_t inks,
                          const std::vector<uint8_t>& levels, uint32_t intent,
                          const std::vector<ToneCurve>& toneCurves = {}, double totalInk = 300);

PlanarGrid IdentityMatchingGrid(const std::vector<uint8_t>& levels);
PlanarGrid ProfileMatchingGrid(const std::string& sourcePath, const std::string& targetPath,
                               const std::vector<uint8_t>& levels, uint32_t intent);

}  // namespace paramdb
