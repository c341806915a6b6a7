// Print preview: per device pixel, each ink's dot value v of n bits covers the
// fraction v / (2^n - 1) of the pixel with its colour; inks multiply in linear
// light, and boxes of factor x factor device pixels are averaged.
#include "previewrenderer.h"

#include <algorithm>
#include <cmath>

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

float DotCoverage(int v, int bits, bool twoDots) {
  if (twoDots) return static_cast<float>((v >> 1 & 1) + (v & 1)) / 2.0f;
  return static_cast<float>(v) / static_cast<float>((1 << bits) - 1);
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
      const float coverage = DotCoverage(v, inks_[i].bits, inks_[i].twoDots);
      for (int c = 0; c < 3; ++c)
        inkFactors_[(i * 256 + v) * 3 + c] = 1.0f - coverage * (1.0f - ink[c]);
    }
    totalBits += inks_[i].bits;
  }
  combined_ = totalBits <= 12;
  if (combined_) {
    const size_t count = size_t{1} << totalBits;
    combinedTable_.assign(count * 3, 1.0f);
    for (size_t index = 0; index < count; ++index) {
      int shift = 0;
      for (size_t i = 0; i < inks_.size(); ++i) {
        const size_t v = (index >> shift) & ((size_t{1} << inks_[i].bits) - 1);
        for (int c = 0; c < 3; ++c)
          combinedTable_[index * 3 + c] *= inkFactors_[(i * 256 + v) * 3 + c];
        shift += inks_[i].bits;
      }
    }
  }
  toSrgb_.resize(4096);
  for (int i = 0; i < 4096; ++i)
    toSrgb_[static_cast<size_t>(i)] = LinearToSrgb((i + 0.5f) / 4096.0f);
}

void PreviewRenderer::RenderRow(const uint8_t* const* dots, const size_t* strides, int rows,
                                uint8_t* out) const {
  std::vector<float> sums(static_cast<size_t>(width_) * 3, 0.0f);
  std::vector<uint16_t> index(static_cast<size_t>(deviceWidth_));
  std::vector<float> product(static_cast<size_t>(deviceWidth_) * 3);
  for (int r = 0; r < rows; ++r) {
    if (combined_) {
      std::fill(index.begin(), index.end(), 0);
      int shift = 0;
      for (size_t i = 0; i < inks_.size(); ++i) {
        const uint8_t* row = dots[i] + strides[i] * static_cast<size_t>(r);
        const int bits = inks_[i].bits;
        const int perByte = 8 / bits, mask = (1 << bits) - 1;
        for (int x = 0; x < deviceWidth_; ++x) {
          const int v = row[x / perByte] >> (8 - bits * (x % perByte + 1)) & mask;
          index[static_cast<size_t>(x)] |= static_cast<uint16_t>(v << shift);
        }
        shift += bits;
      }
      for (int x = 0; x < deviceWidth_; ++x) {
        const float* p = &combinedTable_[size_t{index[static_cast<size_t>(x)]} * 3];
        float* s = &sums[static_cast<size_t>(x / factor_) * 3];
        s[0] += p[0];
        s[1] += p[1];
        s[2] += p[2];
      }
    } else {
      std::fill(product.begin(), product.end(), 1.0f);
      for (size_t i = 0; i < inks_.size(); ++i) {
        const uint8_t* row = dots[i] + strides[i] * static_cast<size_t>(r);
        const int bits = inks_[i].bits;
        const int perByte = 8 / bits, mask = (1 << bits) - 1;
        const float* f = &inkFactors_[i * 256 * 3];
        for (int x = 0; x < deviceWidth_; ++x) {
          const int v = row[x / perByte] >> (8 - bits * (x % perByte + 1)) & mask;
          float* p = &product[static_cast<size_t>(x) * 3];
          p[0] *= f[v * 3];
          p[1] *= f[v * 3 + 1];
          p[2] *= f[v * 3 + 2];
        }
      }
      for (int x = 0; x < deviceWidth_; ++x) {
        float* s = &sums[static_cast<size_t>(x / factor_) * 3];
        for (int c = 0; c < 3; ++c) s[c] += product[static_cast<size_t>(x) * 3 + c];
      }
    }
  }
  for (int px = 0; px < width_; ++px) {
    const int columns = std::min(factor_, deviceWidth_ - px * factor_);
    const float scale = 4096.0f / static_cast<float>(columns * rows);
    for (int c = 0; c < 3; ++c) {
      const int level =
          std::clamp(static_cast<int>(sums[static_cast<size_t>(px) * 3 + c] * scale), 0, 4095);
      out[px * 3 + c] = toSrgb_[static_cast<size_t>(level)];
    }
  }
}

}  // namespace dotprint
