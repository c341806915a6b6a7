// The fixed pixel layout table; codes 11-21 are the colour library's ink
// output formats with the same byte offsets.
#include "halftone/pixellayout.h"

#include "jobsettings.h"

namespace dotrune {
namespace {

// clang-format off
constexpr PixelLayout kLayouts[] = {
//   code              bytes  offsets of components 0-7
    {PF_BLACK8,          1,   {-1, -1, -1,  0, -1, -1, -1, -1}},
    {PF_BLACK32,         4,   {-1, -1, -1,  3, -1, -1, -1, -1}},
    {PF_CMYK32,          4,   { 0,  1,  2,  3, -1, -1, -1, -1}},
    {PF_KYMC32,          4,   { 3,  2,  1,  0, -1, -1, -1, -1}},
    {PF_INK6,            6,   { 0,  1,  2,  3,  4,  5, -1, -1}},
    {PF_INK6R,           6,   { 3,  2,  1,  0,  5,  4, -1, -1}},
    {PF_INK7,            7,   { 0,  1,  2,  3,  4,  5,  6, -1}},
    {PF_INK7R,           7,   { 3,  2,  1,  0,  6,  5,  4, -1}},
    {LAYOUT_PLANAR_CODE, 1,   { 0,  0,  0,  0,  0,  0,  0,  0}},
};
// clang-format on

}  // namespace

const PixelLayout* FindPixelLayout(int32_t layoutCode) {
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(layoutCode) & 0xFFFFu);
  for (const PixelLayout& layout : kLayouts) {
    if (layout.code == low) return &layout;
  }
  return nullptr;
}

}  // namespace dotrune
