// Readers of the noise, weight and threshold containers of the weight-set
// diffusion methods.
#include "halftone/methods/weighttables.h"

namespace dotrune::weighttables {
namespace {

using common::ERR_INVALID;
using common::kOk;
using common::Status;

// With the size field left at zero the elements are one byte wide. A reader ORs in the element
// count, so a single equality test on the descriptor settles sign, width and length together.
constexpr uint32_t kDescriptorS8 = ARRAY_SIGNED;
// Size field 1 stands for two-byte elements, because the field holds the element size less one.
constexpr uint32_t kDescriptorS16 = ARRAY_SIGNED | (1u << ARRAY_SIZE_SHIFT);

// The neighbour offsets (dx, dy) the four weights of a set belong to; the
// kernels hard-wire them.
constexpr int32_t kNeighbourOffsets[8] = {1, 0, 0, 1, -1, 1, -2, 1};

}  // namespace

// The name itself is item 0, so `items` counts it too. The result points into `container` and is
// valid only as long as that memory is.
const uint8_t* NestedContainer(const uint8_t* container, uint32_t index, const char* name,
                               uint32_t items) {
  const uint8_t* nested = ItemContainer(container, index);
  if (nested == nullptr || !ContainerIsNamed(nested, name) || ContainerItemCount(nested) != items) {
    return nullptr;
  }
  return nested;
}

Status ReadNoise(const uint8_t* container, bool allowWide, NoiseItem* out) {
  int32_t width = 0;
  int32_t height = 0;
  if (!ContainerIsNamed(container, "HTNOISE000") || ContainerItemCount(container) != 5 ||
      !ItemInt(container, 1, &width) || !ItemInt(container, 2, &height) ||
      !IntItemIs(container, 3, 0) || width < 1 || height < 1) {
    return ERR_INVALID;
  }
  // The product is formed in 64 bits because two large 32-bit sides would overflow an int32_t.
  const int64_t cells = static_cast<int64_t>(width) * height;
  // A larger count would spill into the size and sign bits when it is ORed into the descriptor
  // below.
  if (cells > static_cast<int64_t>(ARRAY_COUNT_MASK)) return ERR_INVALID;
  const auto count = static_cast<uint32_t>(cells);
  TableItem values;
  // Signed bytes are tried first, and the 16-bit form only when the caller allows it. `out` is
  // written after every check has passed.
  if (!ArrayItem(container, 4, kDescriptorS8 | count, &values) &&
      !(allowWide && ArrayItem(container, 4, kDescriptorS16 | count, &values))) {
    return ERR_INVALID;
  }
  out->width = width;
  out->height = height;
  out->values = values;
  return kOk;
}

// The map is checked while the sets are being copied, so `out` may be partly filled when this
// fails; use it only after kOk.
Status ReadWeights(const uint8_t* container, int32_t maxSum, LevelWeightSets* out) {
  TableItem offsets;
  TableItem sets;
  TableItem map;
  if (!ContainerIsNamed(container, "HTEDCOF000") || ContainerItemCount(container) != 6 ||
      !IntItemIs(container, 1, 4) || !IntItemIs(container, 2, 0) ||
      !ArrayItem(container, 3, kDescriptorS8 | 8u, &offsets) || !ReadItem(container, 4, &sets) ||
      !ArrayItem(container, 5, 256u, &map)) {
    return ERR_INVALID;
  }
  for (uint32_t i = 0; i < 8; ++i) {
    // The signed cast turns the stored bytes 0xFF and 0xFE back into -1 and -2.
    if (static_cast<int8_t>(ArrayElementU8(offsets, i)) != kNeighbourOffsets[i]) return ERR_INVALID;
  }
  // Unsigned bytes, four per set: the descriptor is the plain byte count.
  const uint32_t setBytes = sets.descriptor;
  // A signed or wider array has bits above the count mask, so the range test also enforces
  // unsigned bytes.
  if (sets.kind != ItemKind::kArray || setBytes == 0 || setBytes % 4 != 0 ||
      setBytes > ARRAY_COUNT_MASK) {
    return ERR_INVALID;
  }
  const uint32_t setCount = setBytes / 4;
  // -1 means no set has been summed yet; real sums are never negative.
  int32_t sum = -1;
  for (uint32_t k = 0; k < setCount; ++k) {
    int32_t setSum = 0;
    for (uint32_t w = 0; w < 4; ++w)
      setSum += static_cast<int32_t>(ArrayElementU8(sets, 4 * k + w));
    if (sum >= 0 && setSum != sum) return ERR_INVALID;
    sum = setSum;
  }
  int32_t shift = 0;
  while (shift < 30 && (1 << shift) < sum) ++shift;
  // The loop stops at the first power of two not below the sum, so equality holds only for powers
  // of two. A sum of 16 gives shift 4 and passes; 12 also stops at shift 4, but 16 differs from 12
  // and it is refused.
  if (sum < 2 || sum > maxSum || (1 << shift) != sum) return ERR_INVALID;
  for (uint32_t level = 0; level < 256; ++level) {
    const uint32_t set = ArrayElementU8(map, level);
    // This bound keeps 4 * set + w inside the array of sets.
    if (set >= setCount) return ERR_INVALID;
    for (uint32_t w = 0; w < 4; ++w) {
      out->sets[level][w] = static_cast<uint8_t>(ArrayElementU8(sets, 4 * set + w));
    }
  }
  out->shift = shift;
  return kOk;
}

Status ReadLevelThresholds(const uint8_t* container, int8_t* offsets) {
  TableItem values;
  if (!ContainerIsNamed(container, "HTTHRESHOLD001") || ContainerItemCount(container) != 3 ||
      !IntItemIs(container, 1, 0) || !ArrayItem(container, 2, kDescriptorS8 | 256u, &values)) {
    return ERR_INVALID;
  }
  for (uint32_t level = 0; level < 256; ++level) {
    offsets[level] = static_cast<int8_t>(ArrayElementU8(values, level));
  }
  return kOk;
}

}  // namespace dotrune::weighttables
