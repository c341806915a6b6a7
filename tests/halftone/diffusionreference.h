// Plain per-pixel evaluations of the two error-diffusion methods, written from
// their formulas with a full error row per line, against which the kernels
// and whole jobs are compared; and the dot-history method's tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "diffusiontesthelpers.h"
#include "halftone/methods/tablediffusion.h"
#include "halftonetables.h"

namespace diffusiontest {

inline int Clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

// Plain evaluation of one line: every pixel's error goes 7/16 to the next
// pixel, 5/16, 3/16 and 1/16 to pixels x, x - d and x - 2d of the next line,
// and its fraction two pixels on; the two pixels past the end count as having
// the last pixel's error. Slot of pixel x at slots[x + 2].
struct TableReference {
  const dotrune::QuantEntry* table;
  std::vector<uint16_t> tone;
  std::vector<int16_t> slots;
  int bits;
  int component;
  int32_t lineWrap;
  int32_t lastLine = 0;

  void Line(const LineInput& input, std::vector<uint8_t>& dst, int32_t count, int32_t dstStart,
            int32_t line) {
    const bool keep = line == lastLine + 1 || lineWrap == -1 ||
                      (lineWrap != 0 && lastLine == lineWrap - 1 && line == 0);
    if (!keep) std::fill(slots.begin(), slots.end(), 0);
    lastLine = line;
    if (count == 0) return;
    const int d = diffusiontest::LeftToRight(component, line) ? 1 : -1;
    const int32_t first = d == 1 ? dstStart : dstStart + count - 1;
    const int32_t last = first + d * (count - 1);
    const auto slot = [&](int32_t x) -> int16_t& { return slots[static_cast<size_t>(x + 2)]; };
    std::map<int32_t, int32_t> next;
    for (int32_t x = first - 2 * d; x != last + 2 * d; x += d) next[x] = 0;
    int32_t carry = slot(first - d);
    std::vector<int32_t> fraction;
    int32_t error = 0;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t x = first + d * k;
      const int32_t ahead = k >= 2 ? fraction[static_cast<size_t>(k - 2)] : 0;
      const auto sum = static_cast<int16_t>(tone[input.at(x - dstStart)] + slot(x) + ahead + carry);
      const dotrune::QuantEntry& entry = table[(sum >> 4) & 511];
      error = entry.share1;
      PutCode(dst, x, bits, entry.pattern & ((1 << bits) - 1));
      fraction.push_back(sum & 15);
      next[x] += 5 * error;
      next[x - d] += (3 * error) & ~1;
      next[x - 2 * d] += error;
      carry = 7 * error;
    }
    next[last - d] += error;
    next[last] += ((3 * error) & ~1) + error;
    next[last + d] = carry;
    for (const auto& [x, value] : next) slot(x) = static_cast<int16_t>(value);
  }
};

struct Tables {
  int32_t width = 1;
  int32_t height = 1;
  std::vector<int16_t> noise = {0};
  std::vector<int16_t> thresholds[2] = {std::vector<int16_t>(256), std::vector<int16_t>(256)};
  std::vector<int16_t> gate[2] = {std::vector<int16_t>(256, 1), std::vector<int16_t>(256, 1)};

  std::vector<uint8_t> Container() const {
    dbwriter::DiffusionTables t;
    t.noiseWidth = width;
    t.noiseHeight = height;
    t.noise = noise;
    t.thresholds[0] = thresholds[0];
    t.thresholds[1] = thresholds[1];
    t.zeroError[0] = gate[0];
    t.zeroError[1] = gate[1];
    return dbwriter::DiffusionTableSet(t);
  }
};

// `width` 0: a random noise width of 1 … 17.
inline Tables RandomTables(std::mt19937& rng, int thresholdRange, int noiseRange,
                           int32_t width = 0) {
  Tables t;
  t.width = width != 0 ? width : 1 + static_cast<int32_t>(rng() % 17);
  t.height = 1 + static_cast<int32_t>(rng() % 9);
  std::uniform_int_distribution<int> noise(-noiseRange, noiseRange);
  std::uniform_int_distribution<int> threshold(-thresholdRange, thresholdRange);
  t.noise.resize(static_cast<size_t>(t.width * t.height));
  for (auto& n : t.noise) n = static_cast<int16_t>(noise(rng));
  for (int d = 0; d < 2; ++d) {
    for (auto& v : t.thresholds[d]) v = static_cast<int16_t>(threshold(rng));
    for (auto& g : t.gate[d]) g = static_cast<int16_t>(rng() % 2 == 0 ? 0 : (rng() % 5) - 2);
  }
  return t;
}

// Plain evaluation of one line, with the quantiser evaluated from its level
// points and the history collected from the codes already printed.
struct HistoryReference {
  std::vector<uint16_t> tone;
  Tables tables;
  int bits;
  int levels;
  bool doubleWidth;
  bool tableA;
  int component;
  int32_t lineWrap;
  std::vector<int16_t> slots;
  int32_t lastLine = 0;

  // Code and printed level of quantiser input v.
  std::pair<int, int> Quantise(int v) const {
    if (doubleWidth) {
      if (tableA) return v >= 128 ? std::pair{2, 255} : std::pair{0, 0};
      if (v >= 192) return {3, 255};
      return v >= 64 ? std::pair{2, 128} : std::pair{0, 0};
    }
    const auto point = [&](int k) { return ((k - 1) * 255 + (levels - 1)) / (2 * levels - 2); };
    int k = 0;
    if (v >= point(2 * levels - 1)) {
      k = 2 * levels - 1;
    } else if (v >= point(0)) {
      while (!(point(k) <= v && v < point(k + 1))) ++k;
    }
    return {k / 2, point(2 * (k / 2) + 1)};
  }

  void Line(const LineInput& input, std::vector<uint8_t>& dst, int32_t count, int32_t dstStart,
            int32_t line) {
    const bool keep = line == lastLine + 1 || lineWrap == -1 ||
                      (lineWrap != 0 && lineWrap == lastLine + 1 && line == 0);
    if (!keep) std::fill(slots.begin(), slots.end(), 0);
    lastLine = line;
    if (count == 0) return;
    const bool leftToRight = diffusiontest::LeftToRight(component, line);
    const int d = leftToRight ? 1 : -1;
    const int table = leftToRight ? 0 : 1;
    const int32_t first = leftToRight ? dstStart : dstStart + count - 1;
    const int32_t last = first + d * (count - 1);
    const auto slot = [&](int32_t x) -> int16_t& { return slots[static_cast<size_t>(x + 2)]; };
    const int32_t row = line % tables.height;
    int32_t n = leftToRight ? dstStart : dstStart + count;
    std::map<int32_t, int32_t> next;
    for (int32_t x = first - 2 * d; x != last + 2 * d; x += d) next[x] = 0;
    std::map<int32_t, int> codes;  // pixels of this run printed so far
    int32_t carry = slot(first - d);
    std::vector<int32_t> fraction;
    int error = 0;
    const int perByte = 8 / bits;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t x = first + d * k;
      const int v = input.at(x - dstStart);
      const int32_t ahead = k >= 2 ? fraction[static_cast<size_t>(k - 2)] : 0;
      const auto sum = static_cast<int16_t>(tone[static_cast<size_t>(v)] + slot(x) + ahead + carry);
      fraction.push_back(sum & 15);
      const int u = sum >> 4;
      // The codes of the perByte pixels on the processed side, leftmost in
      // the highest field.
      int history = 0;
      for (int j = 1; j <= perByte; ++j) {
        const auto it = codes.find(x - d * j);
        const int code = it == codes.end() ? 0 : it->second;
        history |= code << (leftToRight ? bits * (j - 1) : 8 - bits * j);
      }
      int threshold = tables.thresholds[table][static_cast<size_t>(history)];
      if (tables.gate[table][static_cast<size_t>(history)] == 0) {
        if (!leftToRight) --n;
        threshold += tables.noise[static_cast<size_t>(row * tables.width + n % tables.width)];
        if (leftToRight) ++n;
      }
      const auto [code, value] = v == 0 ? Quantise(0) : Quantise(Clamp(u - threshold, -384, 639));
      error = Clamp(u - value, -256, 255);
      codes[x] = code;
      PutCode(dst, x, bits, code);
      next[x] += 5 * error;
      next[x - d] += (3 * error) & ~1;
      next[x - 2 * d] += error;
      carry = 7 * error;
    }
    next[last - d] += error;
    next[last] += ((3 * error) & ~1) + error;
    next[last + d] = carry;
    for (const auto& [x, value] : next) slot(x) = static_cast<int16_t>(value);
  }
};

}  // namespace diffusiontest
