// Bitmap and pixel conversion: each pair of source and output format is
// routed once per call to a lookup kernel or to one of the curve-only loops.
#include "color/convert/bitmapconversion.h"

#include <algorithm>
#include <cstddef>

#include "chromexa.h"
#include "color/convert/inkseparation.h"
#include "color/convert/lookupcore.h"
#include "color/convert/pixelrun.h"
#include "color/convert/pixeltraits.h"

namespace chromexa {
namespace {

// RGB output without the profile table: black separation and the ink curves,
// recomposed to RGB, with the repeated-colour shortcut but no cache.
void ConvertCurvesOnly(const ColorContext& context, const uint8_t* src, ptrdiff_t srcStride,
                       const PixelTraits& from, uint8_t* dst, ptrdiff_t dstStride,
                       const PixelTraits& to, int32_t count) {
  const InkCurves curves = InkCurvesOf(context);
  const uint8_t redAt = from.red;
  const uint8_t greenAt = from.green;
  const uint8_t blueAt = from.blue;
  const uint8_t outRed = to.red;
  const uint8_t outGreen = to.green;
  const uint8_t outBlue = to.blue;

  // The starting key and the three 255s belong together: white pixels at the start of a run are
  // written as white without a separation.
  uint32_t previousKey = kWhiteKey;
  uint8_t red = 255;
  uint8_t green = 255;
  uint8_t blue = 255;
  for (int32_t i = 0; i < count; ++i, src += srcStride, dst += dstStride) {
    // All three levels are read before anything is written, which lets source and output share a
    // buffer when their strides are equal.
    const uint8_t r = src[redAt];
    const uint8_t g = src[greenAt];
    const uint8_t b = src[blueAt];
    const uint32_t key = MakeColorKey(r, g, b);
    // The key holds all three levels in full, so equal keys mean equal colours and the last result
    // can be reused.
    if (key != previousKey) {
      previousKey = key;
      const InkAmounts inks = SeparateInks(curves, r, g, b);
      // If the cmy table gives 200, 120 and 80, black is 80 and the inks are 120, 40 and 0. With
      // curves that change nothing, red is 255 - 200 = 55, green 135 and blue 175.
      red = RecomposeChannel(inks.cyan, inks.black);
      green = RecomposeChannel(inks.magenta, inks.black);
      blue = RecomposeChannel(inks.yellow, inks.black);
    }
    // Only the three colour bytes are stored; a fourth byte in the output pixel keeps its value.
    dst[outRed] = red;
    dst[outGreen] = green;
    dst[outBlue] = blue;
  }
}

bool IsLookupSource(const PixelTraits& traits) {
  return traits.kind == PixelKind::kRgb || traits.kind == PixelKind::kGray;
}

common::Status ConvertThroughTable(ColorContext& context, uint32_t channels, DestKind dest,
                                   const PixelTraits& from, const uint8_t* src, ptrdiff_t srcStride,
                                   const PixelTraits& to, uint8_t* dst, const PixelRun& run) {
  LookupTables tables{};
  // Runs before the empty-run test, so tables that cannot serve the lookup are reported even when
  // there is nothing to convert.
  RETURN_IF_ERROR(PrepareLookup(context, channels, &tables));
  if (run.count <= 0) return common::kOk;
  const SourceRun source = {
      PixelAt(src, run.first, srcStride), srcStride, from.red, from.green, from.blue, from.gray};
  Destination out{};
  // Output pixels are packed without gaps; only the source has a stride set by the caller.
  out.stride = to.bytesPerPixel;
  out.pixels = PixelAt(dst, run.first, out.stride);
  // Recomposed RGB has three output bytes although its table has four channels, so the offsets
  // come from the colour positions and not from the channel list.
  if (dest == DestKind::kRecomposedRgb) {
    out.offset[0] = to.red;
    out.offset[1] = to.green;
    out.offset[2] = to.blue;
  } else {
    for (uint32_t n = 0; n < channels; ++n) out.offset[n] = to.channelOffset[n];
  }
  const SourceKind kind = from.kind == PixelKind::kGray ? SourceKind::kGray : SourceKind::kRgb;
  RunLookupKernel(channels, kind, dest, tables, source, out, run.count);
  return common::kOk;
}

}  // namespace

common::Status ConvertBitmap(uint32_t sourceFormat, uint32_t outputFormat, const uint8_t* source,
                             uint8_t* output, int16_t width, int16_t start, int16_t endSkip,
                             int32_t sourceStride, ColorContext* context) {
  if (context == nullptr || source == nullptr || output == nullptr) return common::ERR_INVALID;
  const PixelTraits& from = TraitsOf(sourceFormat);
  const PixelTraits& to = TraitsOf(outputFormat);
  // A stride of 0 means packed pixels of the source format.
  const ptrdiff_t srcStride = sourceStride != 0 ? sourceStride : from.bytesPerPixel;
  const PixelRun run = RunOf(width, start, endSkip);

  // The output format decides the route; the source is then checked against what that route can
  // read.
  switch (to.kind) {
    case PixelKind::kRgb:
      if (context->setup.settings.rgbOutput == 1) {
        // Without a profile table only RGB sources have a conversion.
        if (from.kind != PixelKind::kRgb || run.count <= 0) return common::kOk;
        ConvertCurvesOnly(*context, PixelAt(source, run.first, srcStride), srcStride, from,
                          PixelAt(output, run.first, to.bytesPerPixel), to.bytesPerPixel, to,
                          run.count);
        return common::kOk;
      }
      if (!IsLookupSource(from)) return common::kOk;
      // Four channels match the table that LoadInkTable prepares for output mode 3.
      return ConvertThroughTable(*context, 4, DestKind::kRecomposedRgb, from, source, srcStride, to,
                                 output, run);
    case PixelKind::kGray:
    case PixelKind::kBlack8:
      // PF_GRAY32 is a source only.
      if (outputFormat != PF_GRAY8 && outputFormat != PF_BLACK8) return common::ERR_INVALID;
      if (sourceFormat != PF_GRAY8 || run.count <= 0) return common::kOk;
      // PF_GRAY8 output is the printed gray, PF_BLACK8 the black amount.
      GrayToBlack(InkCurvesOf(*context), PixelAt(source, run.first, srcStride), srcStride,
                  output + run.first, outputFormat == PF_GRAY8 ? 255 : 0, run.count);
      return common::kOk;
    case PixelKind::kBlack32:
      return common::kOk;
    case PixelKind::kInk:
      if (!IsLookupSource(from)) return common::kOk;
      // The channel count comes from the output format, not from the context's output mode.
      return ConvertThroughTable(*context, to.channels, DestKind::kChunky, from, source, srcStride,
                                 to, output, run);
    default:
      return common::ERR_INVALID;
  }
}

common::Status ConvertPixel(uint32_t outputFormat, uint32_t color, uint32_t* result,
                            ColorContext* context) {
  if (context == nullptr || result == nullptr) return common::ERR_INVALID;
  const int16_t mode = context->outputMode;
  // The packed colour's bits 0-23 go to bytes 3, 2, 1 of a four-byte pixel;
  // which bytes hold red and blue is what the chosen source format says.
  uint8_t in[4] = {0, static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                   static_cast<uint8_t>(color)};
  uint8_t out[4] = {};

  if (mode == MODE_MONO && outputFormat == PF_GRAY32) {
    // The gray level travels in the top byte of the packed colour, and the result goes back there
    // with the lower 24 bits zero.
    in[0] = static_cast<uint8_t>(color >> 24);
    // Each conversion here is a run of one pixel with stride 0. The result is assigned only after
    // it succeeds, so a failure leaves it untouched.
    RETURN_IF_ERROR(ConvertBitmap(PF_GRAY8, PF_GRAY8, in, out, 1, 0, 0, 0, context));
    *result = static_cast<uint32_t>(out[0]) << 24;
    return common::kOk;
  }
  if (mode == MODE_RGB && (outputFormat == PF_XBGR32 || outputFormat == PF_XRGB32)) {
    RETURN_IF_ERROR(ConvertBitmap(outputFormat, outputFormat, in, out, 1, 0, 0, 0, context));
    *result = static_cast<uint32_t>(out[1]) << 16 | static_cast<uint32_t>(out[2]) << 8 | out[3];
    return common::kOk;
  }
  if (mode == MODE_CMYK && outputFormat == PF_CMYK32) {
    // Both CMYK forms convert to PF_KYMC32 and differ in the source byte order and in the packing.
    // Output bytes 01, 02, 03, 04 become 0x04030201 here and 0x01020304 in the next branch.
    RETURN_IF_ERROR(ConvertBitmap(PF_XRGB32, PF_KYMC32, in, out, 1, 0, 0, 0, context));
    *result = static_cast<uint32_t>(out[3]) << 24 | static_cast<uint32_t>(out[2]) << 16 |
              static_cast<uint32_t>(out[1]) << 8 | out[0];
    return common::kOk;
  }
  if (mode == MODE_CMYK && outputFormat == PF_KYMC32) {
    RETURN_IF_ERROR(ConvertBitmap(PF_XBGR32, PF_KYMC32, in, out, 1, 0, 0, 0, context));
    *result = static_cast<uint32_t>(out[0]) << 24 | static_cast<uint32_t>(out[1]) << 16 |
              static_cast<uint32_t>(out[2]) << 8 | out[3];
    return common::kOk;
  }
  return common::ERR_INVALID;
}

}  // namespace chromexa
