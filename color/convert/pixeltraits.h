// Facts about the pixel format numbers the conversion exports take: what kind
// of data a format holds, its bytes per pixel and where each value sits.
#pragma once

#include <cstdint>

namespace chromexa {

enum class PixelKind : uint8_t {
  kNone,    // the number names no format
  kRgb,     // red, green and blue bytes
  kRgb15,   // 5-bit fields in a 16-bit word
  kIndex,   // palette index
  kGray,    // one gray byte (255 = white)
  kMono,    // one bit per pixel
  kBlack8,  // one black amount byte
  kBlack32,
  kInk,  // `channels` ink bytes
};

struct PixelTraits {
  PixelKind kind;
  uint8_t bytesPerPixel;  // 0 for the 1-bit format
  uint8_t red;            // RGB kinds: byte offsets of the three values
  uint8_t green;
  uint8_t blue;
  uint8_t gray;              // gray kinds: byte offset of the gray value
  uint8_t channels;          // ink kinds: channels written
  uint8_t channelOffset[7];  // ink kinds: byte offset of channel n
};

// clang-format off
inline constexpr PixelTraits kPixelTraits[] = {
//  kind                  bpp  r  g  b  gray ch  channel offsets
    {PixelKind::kRgb,      3,  2, 1, 0, 0,   0, {}},                     //  0 PF_BGR24
    {PixelKind::kRgb,      4,  2, 1, 0, 0,   0, {}},                     //  1 PF_BGRX32
    {PixelKind::kRgb,      4,  3, 2, 1, 0,   0, {}},                     //  2 PF_XBGR32
    {PixelKind::kRgb,      3,  0, 1, 2, 0,   0, {}},                     //  3 PF_RGB24
    {PixelKind::kRgb15,    2,  0, 0, 0, 0,   0, {}},                     //  4 PF_RGB15
    {PixelKind::kRgb,      4,  1, 2, 3, 0,   0, {}},                     //  5 PF_XRGB32
    {PixelKind::kNone,     0,  0, 0, 0, 0,   0, {}},                     //  6
    {PixelKind::kIndex,    1,  0, 0, 0, 0,   0, {}},                     //  7 PF_INDEX8
    {PixelKind::kNone,     0,  0, 0, 0, 0,   0, {}},                     //  8
    {PixelKind::kGray,     1,  0, 0, 0, 0,   0, {}},                     //  9 PF_GRAY8
    {PixelKind::kMono,     0,  0, 0, 0, 0,   0, {}},                     // 10 PF_MONO1
    {PixelKind::kBlack8,   1,  0, 0, 0, 0,   0, {}},                     // 11 PF_BLACK8
    {PixelKind::kBlack32,  4,  0, 0, 0, 0,   0, {}},                     // 12 PF_BLACK32
    {PixelKind::kInk,      4,  0, 0, 0, 0,   4, {0, 1, 2, 3}},           // 13 PF_CMYK32
    {PixelKind::kNone,     0,  0, 0, 0, 0,   0, {}},                     // 14
    {PixelKind::kInk,      4,  0, 0, 0, 0,   4, {3, 2, 1, 0}},           // 15 PF_KYMC32
    {PixelKind::kInk,      6,  0, 0, 0, 0,   6, {0, 1, 2, 3, 4, 5}},     // 16 PF_INK6
    {PixelKind::kNone,     0,  0, 0, 0, 0,   0, {}},                     // 17
    {PixelKind::kInk,      6,  0, 0, 0, 0,   6, {3, 2, 1, 0, 5, 4}},     // 18 PF_INK6R
    {PixelKind::kInk,      7,  0, 0, 0, 0,   7, {0, 1, 2, 3, 4, 5, 6}},  // 19 PF_INK7
    {PixelKind::kNone,     0,  0, 0, 0, 0,   0, {}},                     // 20
    {PixelKind::kInk,      7,  0, 0, 0, 0,   7, {3, 2, 1, 0, 6, 5, 4}},  // 21 PF_INK7R
    {PixelKind::kGray,     4,  0, 0, 0, 3,   0, {}},                     // 22 PF_GRAY32
};
// clang-format on
static_assert(sizeof kPixelTraits / sizeof kPixelTraits[0] == 23, "formats 0 to 22");

inline constexpr PixelTraits kNoFormat = {PixelKind::kNone, 0, 0, 0, 0, 0, 0, {}};

// Traits of a format number; numbers that name no format give kind kNone.
constexpr const PixelTraits& TraitsOf(uint32_t format) {
  return format < sizeof kPixelTraits / sizeof kPixelTraits[0] ? kPixelTraits[format] : kNoFormat;
}

}  // namespace chromexa
