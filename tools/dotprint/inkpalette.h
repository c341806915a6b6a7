// The colours the inks print in on white paper (sRGB, full coverage), by ink
// channel: 0-3 cyan, magenta, yellow, black; 4-6 light cyan, light magenta,
// light black; 7 a spare channel. The preview draws dots in these colours
// and the database tool's ink model inverts the same colours, so both must
// read them from here.
#pragma once

#include <cstdint>

namespace inkpalette {

struct InkColor {
  uint8_t r, g, b;
};

// clang-format off
inline constexpr InkColor kInkColors[8] = {
    {0, 160, 228},    // cyan
    {228, 0, 124},    // magenta
    {255, 232, 0},    // yellow
    {30, 28, 30},     // black
    {130, 208, 240},  // light cyan
    {240, 150, 196},  // light magenta
    {140, 140, 142},  // light black
    {90, 90, 90},     // spare channel
};
// clang-format on

}  // namespace inkpalette
