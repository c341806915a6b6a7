// Readers of the nested containers shared by the weight-set diffusion methods
// (per-level weights and joint two-component): noise tile, error weights per
// ink level and per-level threshold offsets. Each checks a validated container.
#pragma once

#include <cstdint>

#include "common/status.h"
#include "halftone/tablecontainer.h"

namespace dotrune::weighttables {

// "HTNOISE000": W columns by H rows of signed bytes (or signed 16-bit values
// when `allowWide`), row-major. W and H are at least 1.
struct NoiseItem {
  int32_t width;
  int32_t height;
  TableItem values;  // elementSize 1 or 2
};
[[nodiscard]] common::Status ReadNoise(const uint8_t* container, bool allowWide, NoiseItem* out);

// "HTEDCOF000": the weight set of every ink level and s, the sets' common sum
// being 2^s with 2 <= 2^s <= maxSum.
struct LevelWeightSets {
  int32_t shift;
  uint8_t sets[256][4];  // next pixel, below, below-back, below-two-back
};
[[nodiscard]] common::Status ReadWeights(const uint8_t* container, int32_t maxSum,
                                         LevelWeightSets* out);

// "HTTHRESHOLD001": 256 signed threshold offsets, one per ink level.
[[nodiscard]] common::Status ReadLevelThresholds(const uint8_t* container, int8_t* offsets);

// Item `index` of `container` is a nested container named `name` with exactly
// `items` items; returns it or null.
[[nodiscard]] const uint8_t* NestedContainer(const uint8_t* container, uint32_t index,
                                             const char* name, uint32_t items);

}  // namespace dotrune::weighttables
