// Names and printed colours of the ink channels, by channel index and the
// job's number of colour channels.
#pragma once

#include <string>

#include "pngwriter.h"

namespace dotprint {

struct Ink {
  std::string name;    // "cyan", "light magenta" ...
  PaletteEntry color;  // sRGB colour of the ink at full coverage on white paper
};

// Ink of channel `channel` (0-7) in a job whose colour library writes
// `channels` channels (1 = black only, 3 = RGB output printed as C, M, Y).
Ink InkOf(int channel, int channels);

}  // namespace dotprint
