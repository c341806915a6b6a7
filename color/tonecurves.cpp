// Tone curves of the colour context: brightness and balance curves combined
// into ink curves, the input gamma curves, and the cmy table in its modes.
#include "color/tonecurves.h"

#include <cmath>
#include <cstring>

#include "color/colorcorrection.h"
#include "jobsettings.h"

namespace chromexa {

// clang-format off
const uint8_t kDefaultCmyTable[kCurveSize] = {
    255, 254, 253, 251, 249, 246, 244, 241, 237, 233, 230, 227, 224, 221, 218, 215,
    212, 210, 207, 204, 201, 199, 196, 194, 191, 189, 186, 184, 181, 179, 176, 174,
    172, 170, 167, 165, 163, 161, 159, 156, 154, 152, 150, 148, 146, 144, 142, 141,
    139, 137, 135, 133, 131, 130, 128, 126, 125, 123, 121, 120, 118, 117, 115, 114,
    112, 111, 109, 108, 106, 105, 104, 102, 101, 100,  99,  97,  96,  95,  94,  93,
     92,  90,  89,  88,  87,  86,  85,  84,  83,  82,  81,  81,  80,  79,  78,  77,
     76,  76,  75,  74,  73,  72,  72,  71,  70,  69,  69,  68,  67,  66,  66,  65,
     64,  64,  63,  62,  62,  61,  60,  60,  59,  58,  58,  57,  56,  56,  55,  54,
     54,  53,  53,  52,  51,  51,  50,  50,  49,  48,  48,  47,  47,  46,  46,  45,
     44,  44,  43,  43,  42,  42,  41,  41,  40,  40,  39,  39,  38,  38,  37,  37,
     36,  36,  35,  35,  34,  34,  33,  33,  32,  32,  31,  31,  31,  30,  30,  29,
     29,  28,  28,  27,  27,  26,  26,  26,  25,  25,  24,  24,  24,  23,  23,  22,
     22,  21,  21,  21,  20,  20,  19,  19,  19,  18,  18,  17,  17,  17,  16,  16,
     16,  15,  15,  14,  14,  14,  13,  13,  13,  12,  12,  11,  11,  11,  10,  10,
     10,   9,   9,   9,   8,   8,   8,   7,   7,   7,   6,   6,   6,   5,   5,   5,
      4,   4,   4,   3,   3,   3,   2,   2,   2,   1,   1,   1,   0,   0,   0,   0,
};
// clang-format on

namespace {

using common::kOk;
using common::Status;

constexpr int32_t kCmyModeDefault = 0;
constexpr int32_t kCmyModeMeasured = 1;
constexpr int32_t kCmyModeInverse = 2;

inline uint8_t ClampByte(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Settings run from -50 to 50; s spans about +-127 (truncated toward zero).
inline int32_t CurveStrength(int16_t setting) { return setting * 127 / 50; }

void BuildBrightnessCurve(int16_t brightness, uint8_t curve[kCurveSize]) {
  const int32_t s = CurveStrength(brightness);
  for (int32_t i = 0; i < 256; ++i) {
    int32_t v = i;
    if (s > 0) {
      v = i * (s + 256) / 256;
    } else if (s < 0) {
      v = (i * (12800 + 14 * s) + 2755 * s) / 12800;
    }
    curve[i] = ClampByte(v);
  }
}

void BuildBalanceCurve(int16_t balance, uint8_t curve[kCurveSize]) {
  const int32_t s = CurveStrength(balance);
  for (int32_t i = 0; i < 256; ++i) {
    int32_t v = i;
    if (s > 0 && s < 128) {
      v = i * (s + 128) / 128;
    } else if (s >= -128 && s < 0) {
      // 127 * s + 32640 stays positive here, so the division floors.
      v = i * (127 * s + 32640) / 32640;
    }
    curve[i] = ClampByte(v);
  }
}

// Gray i through the matching table, weighted to a luminance, as an ink level.
Status MeasureGrayResponse(ColorContext* context, uint8_t table[kCurveSize]) {
  for (int32_t i = 0; i < 256; ++i) {
    uint8_t pixel[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    RETURN_IF_ERROR(CorrectBitmap(context, PF_RGB24, pixel, pixel, 1, 0, 0));
    const int32_t luminance = (77 * pixel[0] + 151 * pixel[1] + 28 * pixel[2] + 128) >> 8;
    table[i] = static_cast<uint8_t>(255 - (luminance > 255 ? 255 : luminance));
  }
  return kOk;
}

void Differences(const uint8_t table[kCurveSize], int16_t d[kCurveSize]) {
  for (uint32_t k = 0; k < 255; ++k) d[k] = static_cast<int16_t>(table[k] - table[k + 1]);
  d[255] = 0;
}

void Rebuild(const int16_t d[kCurveSize], uint8_t table[kCurveSize]) {
  for (uint32_t k = 0; k < 255; ++k) table[k + 1] = static_cast<uint8_t>(table[k] - d[k]);
}

}  // namespace

void SpreadCmySteps(uint8_t table[kCurveSize]) {
  int16_t d[kCurveSize];
  Differences(table, d);
  // Backwards: a flat place before a step takes single units from it.
  for (int32_t k = 0; k < 255; ++k) {
    if (d[k] != 0 || d[k + 1] <= 1) continue;
    const int32_t times = d[k + 1] - 1;
    for (int32_t n = 0, j = k; n < times; ++n, --j) {
      if (j < 0 || d[j] != 0 || d[k + 1] == 0) break;
      d[j] = 1;
      --d[k + 1];
    }
  }
  Rebuild(d, table);
  Differences(table, d);
  // Forwards: a flat place after a step does the same.
  for (int32_t k = 0; k < 255; ++k) {
    if (d[k + 1] != 0 || d[k] <= 1) continue;
    const int32_t times = d[k] - 1;
    for (int32_t n = 0, j = k + 1; n < times; ++n, ++j) {
      if (j > 255 || d[j] != 0 || d[k] == 0) break;
      d[j] = 1;
      --d[k];
    }
  }
  Rebuild(d, table);
}

void BuildInkCurves(ColorContext* context, const ProfileSetup& setup) {
  uint8_t brightness[kCurveSize];
  BuildBrightnessCurve(setup.brightnessInEffect, brightness);
  for (uint32_t k = 0; k < 4; ++k) {
    uint8_t balance[kCurveSize];
    BuildBalanceCurve(setup.balance[k], balance);
    for (uint32_t i = 0; i < kCurveSize; ++i) context->inkCurves[k][i] = balance[brightness[i]];
  }
}

void BuildGammaCurve(ColorContext* context, const ProfileSetup& setup) {
  double exponent = 0.0;
  switch (setup.gamma) {
    case 10:
      exponent = 10.0 / 14.0;
      break;
    case 18:
      exponent = 18.0 / 14.0;
      break;
    case 22:
      exponent = 22.0 / 14.0;
      break;
    default:  // 1.4, the identity
      for (uint32_t i = 0; i < kCurveSize; ++i) context->gammaCurve[i] = static_cast<uint8_t>(i);
      return;
  }
  // No entry of these three curves lies near a rounding boundary, so the
  // double result rounds the same as the exact one.
  for (uint32_t i = 0; i < kCurveSize; ++i) {
    const double v = 255.0 * std::pow(static_cast<double>(i) / 255.0, exponent) + 0.5;
    context->gammaCurve[i] = static_cast<uint8_t>(std::floor(v));
  }
}

Status BuildCmyTable(ColorContext* context, const ProfileSetup& setup) {
  int32_t mode = setup.adjustMode != 0 ? kCmyModeInverse : setup.cmyTableMode;
  if (mode == kCmyModeMeasured && setup.matchingLutId == 0) mode = kCmyModeDefault;
  switch (mode) {
    case kCmyModeInverse:
      for (uint32_t i = 0; i < kCurveSize; ++i) {
        context->cmyTable[i] = static_cast<uint8_t>(255 - i);
      }
      return kOk;
    case kCmyModeMeasured: {
      uint8_t table[kCurveSize];
      RETURN_IF_ERROR(MeasureGrayResponse(context, table));
      SpreadCmySteps(table);
      std::memcpy(context->cmyTable, table, kCurveSize);
      return kOk;
    }
    default:  // mode 0, and mode 3, which has no table of its own
      std::memcpy(context->cmyTable, kDefaultCmyTable, kCurveSize);
      return kOk;
  }
}

}  // namespace chromexa
