// Colour correction kernels, one instantiation per pixel format, chosen by
// one switch per call. A pixel is read whole before it is written, so the
// same kernel serves the in-place and the copy variants.
#include "color/colorcorrection.h"

#include "common/byteorder.h"
#include "jobsettings.h"

namespace chromexa {
namespace {

using common::ERR_INVALID;
using common::kOk;
using common::Status;

struct CorrectionLayout {
  bool valid;
  uint8_t red, green, blue;  // byte offsets; equal for one-byte colour formats
  uint8_t bytes;             // bytes per pixel
};

// clang-format off
// Indexed by PixelFormat number:            valid  red green blue bytes
constexpr CorrectionLayout kLayouts[] = {
    /*  0 PF_BGR24   */ {true,  2, 1, 0, 3},
    /*  1 PF_BGRX32  */ {true,  2, 1, 0, 4},
    /*  2 PF_XBGR32  */ {true,  3, 2, 1, 4},
    /*  3 PF_RGB24   */ {true,  0, 1, 2, 3},
    /*  4 PF_RGB15   */ {true,  0, 0, 0, 2},
    /*  5 PF_XRGB32  */ {true,  1, 2, 3, 4},
    /*  6            */ {false, 0, 0, 0, 0},
    /*  7 PF_INDEX8  */ {false, 0, 0, 0, 0},
    /*  8            */ {false, 0, 0, 0, 0},
    /*  9 PF_GRAY8   */ {true,  0, 0, 0, 1},
    /* 10 PF_MONO1   */ {false, 0, 0, 0, 0},
    /* 11 PF_BLACK8  */ {true,  0, 0, 0, 1},
    /* 12 PF_BLACK32 */ {true,  0, 0, 0, 4},
    /* 13 PF_CMYK32  */ {true,  0, 1, 2, 4},
    /* 14            */ {false, 0, 0, 0, 0},
    /* 15 PF_KYMC32  */ {true,  3, 2, 1, 4},
    /* 16 PF_INK6    */ {true,  0, 1, 2, 6},
    /* 17            */ {false, 0, 0, 0, 0},
    /* 18 PF_INK6R   */ {true,  3, 2, 1, 6},
    /* 19 PF_INK7    */ {true,  0, 1, 2, 7},
    /* 20            */ {false, 0, 0, 0, 0},
    /* 21 PF_INK7R   */ {true,  3, 2, 1, 7},
    /* 22 PF_GRAY32  */ {true,  0, 0, 0, 4},
};
// clang-format on
static_assert(sizeof kLayouts / sizeof kLayouts[0] == PF_GRAY32 + 1);

struct CorrectionTables {
  const uint8_t* gamma;
  const ColorLut* lut;
  ColorCache* cache;
};

// A 5-bit component widened to 8 bits so that 31 becomes 255.
inline uint32_t Widen5(uint32_t v) { return v << 3 | v >> 2; }

template <uint32_t kFormat>
void CorrectRun(const CorrectionTables& tables, const uint8_t* source, uint8_t* destination,
                int32_t count) {
  constexpr CorrectionLayout kLayout = kLayouts[kFormat];
  uint32_t previousKey = kWhiteKey;
  uint8_t current[3] = {255, 255, 255};
  int32_t lastIndex = -1;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* const in = source + static_cast<size_t>(i) * kLayout.bytes;
    uint8_t* const out = destination + static_cast<size_t>(i) * kLayout.bytes;
    uint32_t r, g, b;
    if constexpr (kFormat == PF_RGB15) {
      const uint32_t word = common::LoadLE16(in);
      r = Widen5(word >> 10 & 31u);
      g = Widen5(word >> 5 & 31u);
      b = Widen5(word & 31u);
    } else {
      r = in[kLayout.red];
      g = in[kLayout.green];
      b = in[kLayout.blue];
    }
    const uint32_t key = MakeColorKey(r, g, b);
    if (key != previousKey) {
      previousKey = key;
      const uint32_t index = CacheIndex(key);
      lastIndex = static_cast<int32_t>(index);
      CacheEntryOf<4>& entry = tables.cache->entries[index];
      if (entry.key != key) {
        InterpolateTetrahedral<3>(*tables.lut, tables.gamma[r], tables.gamma[g], tables.gamma[b],
                                  entry.values);
        entry.values[3] = 0;
        entry.key = key;
      }
      current[0] = entry.values[0];
      current[1] = entry.values[1];
      current[2] = entry.values[2];
    }
    if constexpr (kFormat == PF_RGB15) {
      const auto word = static_cast<uint16_t>((current[0] & 0xF8u) << 7 |
                                              (current[1] & 0xF8u) << 2 | current[2] >> 3);
      common::StoreLE16(out, word);
    } else {
      // Red, green, blue in this order: a one-byte format keeps the blue value.
      out[kLayout.red] = current[0];
      out[kLayout.green] = current[1];
      out[kLayout.blue] = current[2];
    }
  }
  if (lastIndex >= 0) tables.cache->lastIndex = static_cast<int16_t>(lastIndex);
}

// Without a matching table the colours pass unchanged; only a copy writes.
void CopyColors(const CorrectionLayout& layout, uint32_t format, const uint8_t* source,
                uint8_t* destination, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(i) * layout.bytes;
    if (format == PF_RGB15) {
      destination[at] = source[at];
      destination[at + 1] = source[at + 1];
    } else {
      destination[at + layout.red] = source[at + layout.red];
      destination[at + layout.green] = source[at + layout.green];
      destination[at + layout.blue] = source[at + layout.blue];
    }
  }
}

}  // namespace

Status CorrectBitmap(ColorContext* context, uint32_t format, const uint8_t* source,
                     uint8_t* destination, int16_t width, int16_t start, int16_t endSkip) {
  if (context == nullptr) return ERR_INVALID;
  if (format > PF_GRAY32 || !kLayouts[format].valid) return kOk;
  // In 32 bits: a difference below -32768 must not wrap into a run.
  const int32_t count = int32_t{width} - start - endSkip;
  // Nothing before pixel 0 is touched, whatever the skips say.
  if (start < 0 || endSkip < 0 || count <= 0) return kOk;
  if (source == nullptr || destination == nullptr) return ERR_INVALID;
  const CorrectionLayout& layout = kLayouts[format];
  const size_t offset = static_cast<size_t>(start) * layout.bytes;
  const uint8_t* const in = source + offset;
  uint8_t* const out = destination + offset;

  const LutSlot& slot = context->lutSlot[kMatchingSlot];
  const ColorLut* const lut = LutOf(slot);
  ColorCache* const cache = CacheOf(slot);
  if (lut == nullptr || lut->builtMagic != LUT_BUILT_MAGIC || lut->channels < 3 ||
      cache == nullptr) {
    if (in != out) CopyColors(layout, format, in, out, count);
    return kOk;
  }
  const CorrectionTables tables{context->gammaCurve, lut, cache};
  switch (format) {
    // clang-format off
    case PF_BGR24:   CorrectRun<PF_BGR24>(tables, in, out, count); break;
    case PF_BGRX32:  CorrectRun<PF_BGRX32>(tables, in, out, count); break;
    case PF_XBGR32:  CorrectRun<PF_XBGR32>(tables, in, out, count); break;
    case PF_RGB24:   CorrectRun<PF_RGB24>(tables, in, out, count); break;
    case PF_RGB15:   CorrectRun<PF_RGB15>(tables, in, out, count); break;
    case PF_XRGB32:  CorrectRun<PF_XRGB32>(tables, in, out, count); break;
    case PF_GRAY8:   CorrectRun<PF_GRAY8>(tables, in, out, count); break;
    case PF_BLACK8:  CorrectRun<PF_BLACK8>(tables, in, out, count); break;
    case PF_BLACK32: CorrectRun<PF_BLACK32>(tables, in, out, count); break;
    case PF_CMYK32:  CorrectRun<PF_CMYK32>(tables, in, out, count); break;
    case PF_KYMC32:  CorrectRun<PF_KYMC32>(tables, in, out, count); break;
    case PF_INK6:    CorrectRun<PF_INK6>(tables, in, out, count); break;
    case PF_INK6R:   CorrectRun<PF_INK6R>(tables, in, out, count); break;
    case PF_INK7:    CorrectRun<PF_INK7>(tables, in, out, count); break;
    case PF_INK7R:   CorrectRun<PF_INK7R>(tables, in, out, count); break;
    case PF_GRAY32:  CorrectRun<PF_GRAY32>(tables, in, out, count); break;
    default: break;
      // clang-format on
  }
  return kOk;
}

Status CorrectPixel(ColorContext* context, uint32_t type, uint32_t value, uint32_t* result) {
  if (result == nullptr) return ERR_INVALID;
  *result = 0;
  if (type != 2 && type != 5) return ERR_INVALID;
  // Type 2 holds red in the low byte, type 5 blue.
  const uint32_t redShift = type == 2 ? 0 : 16;
  const uint32_t blueShift = type == 2 ? 16 : 0;
  uint8_t pixel[3] = {static_cast<uint8_t>(value >> redShift), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> blueShift)};
  RETURN_IF_ERROR(CorrectBitmap(context, PF_RGB24, pixel, pixel, 1, 0, 0));
  *result = static_cast<uint32_t>(pixel[0]) << redShift | static_cast<uint32_t>(pixel[1]) << 8 |
            static_cast<uint32_t>(pixel[2]) << blueShift;
  return kOk;
}

}  // namespace chromexa
