// Ink channels: 0-3 are cyan, magenta, yellow and black in every profile;
// six- and seven-ink profiles add light cyan, light magenta and light black.
#include "inks.h"

namespace dotprint {

Ink InkOf(int channel, int channels) {
  // clang-format off
  static const Ink kInks[] = {
      {"cyan",          {0, 160, 228}},
      {"magenta",       {228, 0, 124}},
      {"yellow",        {255, 232, 0}},
      {"black",         {30, 28, 30}},
      {"light cyan",    {130, 208, 240}},
      {"light magenta", {240, 150, 196}},
      {"light black",   {140, 140, 142}},
      {"channel 7",     {90, 90, 90}},
  };
  // clang-format on
  if (channels == 1) return kInks[3];
  if (channel < 0 || channel > 7) return kInks[7];
  return kInks[channel];
}

}  // namespace dotprint
