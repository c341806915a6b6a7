// Shared pieces of the error-diffusion method tests: a method instance driven
// through its descriptor, job parameters, random inputs and plain bit access.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "common/memblock.h"
#include "halftone/methoddescriptor.h"
#include "halftone/methodparams.h"
#include "halftone/tablecontainer.h"
#include "halftonetables.h"

namespace diffusiontest {

// The serpentine pattern as the method's documentation lists it (rows by
// component mod 4, columns by line mod 4; 1 = left to right).
inline constexpr int kDirections[4][4] = {{0, 0, 1, 1}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 1, 0, 0}};

inline bool LeftToRight(int component, int32_t line) {
  return kDirections[component & 3][static_cast<uint32_t>(line) & 3u] == 1;
}

// Parameters of a single-width job (double width: resolutionC = 2 × resolutionA).
inline dotrune::MethodInitParams JobParams(int32_t component, int32_t methodIndex,
                                           int32_t outputBits, int32_t levels, int32_t maxPixels,
                                           bool doubleWidth = false) {
  dotrune::MethodInitParams params{};
  params.component = component;
  params.methodIndex = methodIndex;
  params.resolutionA = 360;
  params.resolutionB = 360;
  params.resolutionC = doubleWidth ? 720 : 360;
  params.resolutionD = 360;
  params.outputBits = outputBits;
  params.levels = levels;
  params.maxPixels = maxPixels;
  return params;
}

// A random rising tone curve from 0 to 4080.
inline std::vector<uint16_t> RandomCurve(std::mt19937& rng) {
  std::vector<uint16_t> curve(256);
  std::uniform_int_distribution<int> value(0, 4080);
  for (auto& entry : curve) entry = static_cast<uint16_t>(value(rng));
  std::sort(curve.begin(), curve.end());
  curve.front() = 0;
  curve.back() = 4080;
  return curve;
}

// One method instance: owns the tables its parameters point at and its state.
class MethodInstance {
 public:
  MethodInstance(const dotrune::MethodDescriptor& method, dotrune::MethodInitParams params,
                 const std::vector<uint16_t>& curve, std::vector<uint8_t> componentTable = {})
      : method_(method), params_(params), componentTable_(std::move(componentTable)) {
    // Curves for components 0 … 7, the wanted one for params.component.
    std::vector<std::vector<uint16_t>> curves(8, curve);
    curves_ = dbwriter::ToneCurveSet(curves);
    params_.halftoneTable = curves_.data();
    params_.halftoneTableSize = static_cast<uint32_t>(curves_.size());
    // The frame hands methods only validated containers.
    EXPECT_EQ(dotrune::ValidateContainer(curves_.data(), curves_.size()), common::kOk);
    if (!componentTable_.empty()) {
      EXPECT_EQ(dotrune::ValidateContainer(componentTable_.data(), componentTable_.size()),
                common::kOk);
      params_.componentTable = componentTable_.data();
      params_.componentTableSize = static_cast<uint32_t>(componentTable_.size());
    }
  }
  ~MethodInstance() { (void)method_.release(&state_); }
  MethodInstance(const MethodInstance&) = delete;
  MethodInstance& operator=(const MethodInstance&) = delete;

  common::Status Init() { return method_.init(&params_, &state_); }
  common::Status Binarize(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                          int32_t line, int16_t srcStep) {
    return method_.binarizeLine(src, dst, count, dstStart, line, srcStep, &state_);
  }
  common::MemBlock& state() { return state_; }
  template <typename State>
  State* As() {
    return static_cast<State*>(state_.data);
  }

 private:
  const dotrune::MethodDescriptor& method_;
  dotrune::MethodInitParams params_;
  std::vector<uint8_t> curves_;
  std::vector<uint8_t> componentTable_;
  common::MemBlock state_{};
};

// Plain access to pixel x of an n-bit packed line.
inline int GetCode(const std::vector<uint8_t>& line, int32_t x, int bits) {
  const int32_t bit = x * bits;
  const int shift = 8 - bits - static_cast<int>(bit % 8);
  return (line[static_cast<size_t>(bit / 8)] >> shift) & ((1 << bits) - 1);
}
inline void PutCode(std::vector<uint8_t>& line, int32_t x, int bits, int code) {
  const int32_t bit = x * bits;
  const int shift = 8 - bits - static_cast<int>(bit % 8);
  uint8_t& byte = line[static_cast<size_t>(bit / 8)];
  byte = static_cast<uint8_t>((byte & ~(((1 << bits) - 1) << shift)) | (code << shift));
}

// Input pixels of a line: `count` pixels `step` bytes apart; about
// `whiteShare` percent of the bytes are 0 (no ink).
struct LineInput {
  std::vector<uint8_t> bytes;
  int16_t step;
  const uint8_t* first() const { return bytes.data(); }
  uint8_t at(int32_t k) const { return bytes[static_cast<size_t>(k) * static_cast<size_t>(step)]; }
};
inline LineInput RandomInput(std::mt19937& rng, int32_t count, int16_t step, int whiteShare = 8) {
  LineInput input{std::vector<uint8_t>(static_cast<size_t>(count) * static_cast<size_t>(step) + 1),
                  step};
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> percent(0, 99);
  for (auto& b : input.bytes) b = static_cast<uint8_t>(percent(rng) < whiteShare ? 0 : byte(rng));
  return input;
}

}  // namespace diffusiontest
