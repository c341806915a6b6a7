// Ink channels: 0-3 are cyan, magenta, yellow and black in every profile;
// six- and seven-ink profiles add light cyan, light magenta and light black.
#include "inks.h"

#include "inkpalette.h"

namespace dotprint {

Ink InkOf(int channel, int channels) {
  static const char* const kNames[] = {"cyan",       "magenta",       "yellow",      "black",
                                       "light cyan", "light magenta", "light black", "channel 7"};
  if (channels == 1) channel = 3;
  if (channel < 0 || channel > 7) channel = 7;
  const inkpalette::InkColor c = inkpalette::kInkColors[channel];
  return {kNames[channel], {c.r, c.g, c.b}};
}

}  // namespace dotprint
