// Line conversion: the loop is chosen once from the output mode and the
// source kind; each plane is written through an incrementing pointer.
#include "color/convert/lineconversion.h"

#include <cstddef>

#include "color/convert/inkseparation.h"
#include "color/convert/lookupcore.h"
#include "color/convert/pixelrun.h"
#include "color/convert/pixeltraits.h"

namespace chromexa {
namespace {

constexpr uint32_t kBlackPlane = 3;

}  // namespace

common::Status ConvertLine(const LineBuffers* buffers, int16_t width, int16_t start,
                           int16_t endSkip, int32_t sourceStride, ColorContext* context) {
  if (buffers == nullptr || context == nullptr) return common::ERR_INVALID;
  const int16_t mode = context->outputMode;
  uint32_t channels = 0;
  switch (mode) {
    case MODE_MONO:
      break;
    case MODE_CMYK:
    case MODE_INK6:
    case MODE_INK7:
      channels = static_cast<uint32_t>(mode);
      break;
    default:
      return common::ERR_INVALID;
  }

  const uint32_t format = buffers->sourceFormat;
  const PixelTraits& traits = TraitsOf(format);
  const ptrdiff_t stride = sourceStride != 0 ? sourceStride : traits.bytesPerPixel;
  const PixelRun run = RunOf(width, start, endSkip);

  if (mode == MODE_MONO) {
    // Black-only jobs have no ink table; only one-byte gray is converted.
    if (format != PF_GRAY8 || run.count <= 0) return common::kOk;
    if (buffers->source == nullptr || buffers->planes[kBlackPlane] == nullptr) {
      return common::ERR_INVALID;
    }
    GrayToBlack(InkCurvesOf(*context), PixelAt(buffers->source, run.first, stride), stride,
                buffers->planes[kBlackPlane] + run.first, 0, run.count);
    return common::kOk;
  }

  if (traits.kind != PixelKind::kRgb && traits.kind != PixelKind::kGray) return common::kOk;
  LookupTables tables{};
  RETURN_IF_ERROR(PrepareLookup(*context, channels, &tables));
  if (run.count <= 0) return common::kOk;
  // A host that leaves a plane of its mode unset gets a status, not a write
  // through a null pointer; planes the mode does not write may stay null.
  if (buffers->source == nullptr) return common::ERR_INVALID;
  for (uint32_t n = 0; n < channels; ++n) {
    if (buffers->planes[n] == nullptr) return common::ERR_INVALID;
  }

  const SourceRun source = {PixelAt(buffers->source, run.first, stride),
                            stride,
                            traits.red,
                            traits.green,
                            traits.blue,
                            traits.gray};
  Destination out{};
  for (uint32_t n = 0; n < channels; ++n) out.planes[n] = buffers->planes[n] + run.first;
  const SourceKind kind = traits.kind == PixelKind::kGray ? SourceKind::kGray : SourceKind::kRgb;
  RunLookupKernel(channels, kind, DestKind::kPlanes, tables, source, out, run.count);
  return common::kOk;
}

}  // namespace chromexa
