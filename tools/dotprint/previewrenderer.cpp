// Print preview: per device pixel, each ink's dot value v of n bits covers the
// fraction v / (2^n - 1) of the pixel with its colour; inks multiply in linear
// light, and boxes of factor x factor device pixels are averaged.
#include "previewrenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dotprint {

float SrgbToLinear(uint8_t v) {
  const float c = v / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

uint8_t LinearToSrgb(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  const float c = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::lround(c * 255.0f));
}

float DotCoverage(int v, int bits, bool twoDots, int fullValue, bool leftDotFull) {
  if (twoDots && leftDotFull) return (v & 2) != 0 ? 1.0f : 0.0f;
  // One dot of a pair is the methods' middle level, 128 of 255.
  if (twoDots) return (v & 3) == 3 ? 1.0f : v != 0 ? 128.0f / 255.0f : 0.0f;
  const int full = fullValue > 0 ? fullValue : (1 << bits) - 1;
  if (v >= full) return 1.0f;
  // The diffusion methods' levels in 255ths: the steps of their uniform
  // quantisation table, whose remainder goes one unit at a time to the
  // lowest steps (3 levels: 0, 128, 255; 5 levels: 0, 64, 128, 192, 255).
  const int levels = full + 1;
  const int h = (256 - levels) / 2 / (levels - 1);
  int r = (256 - levels) % (2 * levels - 2);
  int t = h, value = 0;
  for (int k = 1; k <= v; ++k) {
    value = t + h + 1;
    t += 2 * h + 1;
    if (r > 0) {
      ++t;
      ++value;
      --r;
    }
  }
  return static_cast<float>(value) / 255.0f;
}

int FullDotValue(int bits, uint32_t levels, bool twoDots) {
  if (twoDots || levels < 2 || levels - 1 >= (1u << bits) - 1) return 0;
  return static_cast<int>(levels - 1);
}

int PreviewRenderer::ViewingFactor(int dpi) {
  return std::max(1, (dpi + kViewingPpi / 2) / kViewingPpi);
}

int PreviewRenderer::FactorFor(int deviceWidth, int maxWidth) {
  if (maxWidth <= 0 || deviceWidth <= maxWidth) return 1;
  return (deviceWidth + maxWidth - 1) / maxWidth;
}

PreviewRenderer::PreviewRenderer(int deviceWidth, int deviceHeight, int factor,
                                 std::vector<PreviewInk> inks)
    : deviceWidth_(deviceWidth),
      width_((deviceWidth + factor - 1) / factor),
      height_((deviceHeight + factor - 1) / factor),
      factor_(factor),
      inks_(std::move(inks)) {
  int totalBits = 0;
  inkFactors_.assign(inks_.size() * 256 * 3, 1.0f);
  for (size_t i = 0; i < inks_.size(); ++i) {
    const int levels = (1 << inks_[i].bits) - 1;
    const float ink[3] = {SrgbToLinear(inks_[i].color.r), SrgbToLinear(inks_[i].color.g),
                          SrgbToLinear(inks_[i].color.b)};
    for (int v = 0; v <= levels; ++v) {
      const float coverage =
          DotCoverage(v, inks_[i].bits, inks_[i].twoDots, inks_[i].fullValue, inks_[i].leftDotFull);
      for (int c = 0; c < 3; ++c)
        inkFactors_[(i * 256 + v) * 3 + c] = 1.0f - coverage * (1.0f - ink[c]);
    }
    totalBits += inks_[i].bits;
  }
  combined_ = totalBits <= 12;
  if (combined_) {
    const size_t count = size_t{1} << totalBits;
    combinedTable_.assign(count * 4, 1.0f);
    for (size_t index = 0; index < count; ++index) {
      int shift = 0;
      for (size_t i = 0; i < inks_.size(); ++i) {
        const size_t v = (index >> shift) & ((size_t{1} << inks_[i].bits) - 1);
        for (int c = 0; c < 3; ++c)
          combinedTable_[index * 4 + c] *= inkFactors_[(i * 256 + v) * 3 + c];
        shift += inks_[i].bits;
      }
      combinedTable_[index * 4 + 3] = 0.0f;
    }
    int shift = 0;
    spread_.resize(inks_.size());
    for (size_t i = 0; i < inks_.size(); ++i) {
      const int bits = inks_[i].bits, perByte = 8 / bits, mask = (1 << bits) - 1;
      spread_[i].resize(256 * static_cast<size_t>(perByte));
      for (int byte = 0; byte < 256; ++byte) {
        for (int k = 0; k < perByte; ++k) {
          spread_[i][static_cast<size_t>(byte * perByte + k)] =
              static_cast<uint16_t>((byte >> (8 - bits * (k + 1)) & mask) << shift);
        }
      }
      shift += bits;
    }
  }
  toSrgb_.resize(4096);
  for (int i = 0; i < 4096; ++i)
    toSrgb_[static_cast<size_t>(i)] = LinearToSrgb((i + 0.5f) / 4096.0f);
}

namespace {

// One dot value per byte from a packed row, most significant bits first.
template <int kBits>
void UnpackRowOf(const uint8_t* row, int width, uint8_t* values) {
  constexpr int kPerByte = 8 / kBits, kMask = (1 << kBits) - 1;
  int x = 0;
  for (; x + kPerByte <= width; x += kPerByte) {
    const int byte = *row++;
    for (int k = 0; k < kPerByte; ++k) {
      values[x + k] = static_cast<uint8_t>(byte >> (8 - kBits * (k + 1)) & kMask);
    }
  }
  for (int k = 0; x < width; ++x, ++k) {
    values[x] = static_cast<uint8_t>(*row >> (8 - kBits * (k + 1)) & kMask);
  }
}

void UnpackRow(const uint8_t* row, int bits, int width, uint8_t* values) {
  switch (bits) {
    case 1:
      UnpackRowOf<1>(row, width, values);
      break;
    case 2:
      UnpackRowOf<2>(row, width, values);
      break;
    case 4:
      UnpackRowOf<4>(row, width, values);
      break;
    default:
      UnpackRowOf<8>(row, width, values);
      break;
  }
}

// Scratch rows of one thread, kept between calls: RenderRow runs on every
// worker at once, one preview row per call.
struct PreviewScratch {
  std::vector<float> sums;
  std::vector<uint8_t> values;
  std::vector<uint16_t> index;
  std::vector<float> product;
};

// The combined index of every device pixel of a row, each ink's packed
// bytes expanded through its spread table.
template <int kPerByte>
void SpreadInk(const uint8_t* row, size_t bytes, const uint16_t* spread, bool first,
               uint16_t* index) {
  constexpr size_t kSize = sizeof(uint16_t) * kPerByte;
  if (first) {
    for (size_t b = 0; b < bytes; ++b, index += kPerByte)
      std::memcpy(index, spread + size_t{row[b]} * kPerByte, kSize);
    return;
  }
  for (size_t b = 0; b < bytes; ++b, index += kPerByte) {
    const uint16_t* values = spread + size_t{row[b]} * kPerByte;
    uint16_t merged[kPerByte];
    std::memcpy(merged, index, kSize);
    for (int k = 0; k < kPerByte; ++k) merged[k] = static_cast<uint16_t>(merged[k] | values[k]);
    std::memcpy(index, merged, kSize);
  }
}

// Adds each device pixel's four table lanes to its preview pixel's sums,
// left to right. A vector lane adds as a single float does, so the sums are
// those of one add per colour.
void AddReflectances(const float* table, const uint16_t* index, size_t width, int factor,
                     float* sums) {
  size_t x = 0;
  for (float* s = sums; x < width; s += 4) {
    const size_t end = std::min(width, x + static_cast<size_t>(factor));
#if defined(__SSE2__)
    __m128 sum = _mm_loadu_ps(s);
    for (; x < end; ++x) sum = _mm_add_ps(sum, _mm_loadu_ps(table + size_t{index[x]} * 4));
    _mm_storeu_ps(s, sum);
#else
    for (; x < end; ++x) {
      const float* p = table + size_t{index[x]} * 4;
      s[0] += p[0];
      s[1] += p[1];
      s[2] += p[2];
      s[3] += p[3];
    }
#endif
  }
}

}  // namespace

void PreviewRenderer::RenderRow(const uint8_t* const* dots, const size_t* strides, int rows,
                                uint8_t* out) const {
  thread_local PreviewScratch scratch;
  const size_t width = static_cast<size_t>(deviceWidth_);
  std::vector<float>& sums = scratch.sums;
  // The same additions in the same order as pixel by pixel: each preview
  // pixel's red, green and blue sums take the device pixels row by row, left
  // to right (four lanes, the fourth unused).
  sums.assign(static_cast<size_t>(width_) * 4, 0.0f);
  for (int r = 0; r < rows; ++r) {
    if (combined_) {
      // Linear reflectance of every device pixel: the combined table's entry.
      scratch.index.resize(width + 8);
      uint16_t* index = scratch.index.data();
      if (inks_.empty()) std::fill(scratch.index.begin(), scratch.index.end(), uint16_t{0});
      for (size_t i = 0; i < inks_.size(); ++i) {
        const uint8_t* row = dots[i] + strides[i] * static_cast<size_t>(r);
        const int perByte = 8 / inks_[i].bits;
        const size_t bytes =
            (width + static_cast<size_t>(perByte) - 1) / static_cast<size_t>(perByte);
        const uint16_t* spread = spread_[i].data();
        switch (perByte) {
          case 8:
            SpreadInk<8>(row, bytes, spread, i == 0, index);
            break;
          case 4:
            SpreadInk<4>(row, bytes, spread, i == 0, index);
            break;
          case 2:
            SpreadInk<2>(row, bytes, spread, i == 0, index);
            break;
          default:
            SpreadInk<1>(row, bytes, spread, i == 0, index);
            break;
        }
      }
      AddReflectances(combinedTable_.data(), index, width, factor_, sums.data());
      continue;
    }
    // Otherwise each ink multiplies its own factor into the pixel's reflectance.
    scratch.values.resize(width);
    scratch.product.assign(width * 3, 1.0f);
    float* prod = scratch.product.data();
    for (size_t i = 0; i < inks_.size(); ++i) {
      UnpackRow(dots[i] + strides[i] * static_cast<size_t>(r), inks_[i].bits, deviceWidth_,
                scratch.values.data());
      const float* f = &inkFactors_[i * 256 * 3];
      for (size_t x = 0; x < width; ++x) {
        const float* v = &f[size_t{scratch.values[x]} * 3];
        prod[3 * x] *= v[0];
        prod[3 * x + 1] *= v[1];
        prod[3 * x + 2] *= v[2];
      }
    }
    size_t x = 0;
    for (int px = 0; px < width_; ++px) {
      float* s = &sums[static_cast<size_t>(px) * 4];
      for (int k = 0; k < factor_ && x < width; ++k, ++x) {
        s[0] += prod[3 * x];
        s[1] += prod[3 * x + 1];
        s[2] += prod[3 * x + 2];
      }
    }
  }
  for (int px = 0; px < width_; ++px) {
    const int columns = std::min(factor_, deviceWidth_ - px * factor_);
    const float scale = 4096.0f / static_cast<float>(columns * rows);
    for (int c = 0; c < 3; ++c) {
      const int level =
          std::clamp(static_cast<int>(sums[static_cast<size_t>(px) * 4 + c] * scale), 0, 4095);
      out[px * 3 + c] = toSrgb_[static_cast<size_t>(level)];
    }
  }
}

}  // namespace dotprint
