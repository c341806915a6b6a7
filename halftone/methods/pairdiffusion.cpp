// Set-up of the joint two-component error diffusion: checks of the pair
// tables ("HTEDSEPTBL000" and "HTEDSEPTBL001") and of the job's tone-curve
// set, and the state the kernels read; release of that state.
#include "halftone/methods/pairdiffusion.h"

#include <algorithm>
#include <cstring>

#include "halftone/methods/directionpattern.h"
#include "halftone/methods/pairkernel.h"
#include "halftone/methods/weighttables.h"
#include "halftone/methodservices.h"
#include "halftone/tablecontainer.h"

namespace dotrune {
namespace pairdiffusion {
namespace {

using common::ERR_INVALID;
using common::ERR_NOMEMORY;
using common::kOk;
using common::MemBlock;
using common::Status;

constexpr int32_t kMaxWeightSum = 64;
constexpr int32_t kMaxOutputCodes = 256;
constexpr int32_t kMaxCurveSetSize = 8;
// The two mode bits are compared together, not one by one: CheckMember refuses a member whose bits
// equal FLAG_QUERY, and SetUpPair stores a lineWrap of -1 when they equal FLAG_EXPORT.
constexpr uint32_t kFlagModeMask = FLAG_QUERY | FLAG_EXPORT;
// Axis points may reach one past the level map's last value.
constexpr int32_t kAxisLow = -128;
constexpr int32_t kAxisHigh = 384;
// CheckOutputs holds the last bound to this value, because ClampLevelMap uses it as a map index:
// 383 - (-128) = 511, the last entry of the level map.
constexpr int32_t kValueHigh = 383;

// The type half of an array descriptor. The expected element count is ORed into the low bits, so
// one word states both the type and the length a table must have.
constexpr uint32_t kDescriptorS8 = ARRAY_SIGNED;
constexpr uint32_t kDescriptorS16 = ARRAY_SIGNED | (1u << ARRAY_SIZE_SHIFT);

// The form fixes the item order after the name and the member list. kSeparate has noise, weights,
// level thresholds, outputs and grid, 7 items in all. kCombined has the integer c, noise, weights
// and outputs, and with c = 0 also thresholds and grid, so 6 or 8 items.
enum class PairForm { kSeparate, kCombined };  // "HTEDSEPTBL000", "HTEDSEPTBL001"

// What the form check found in one member's pair table.
struct PairTable {
  weighttables::NoiseItem noise;
  weighttables::LevelWeightSets weights;
  TableItem outputs;       // 2b + 1 signed 16-bit
  int32_t outputCount;     // b
  const uint8_t* grid;     // "HTBINGRID000", or null for the placeholder or none
  TableItem thresholds;    // "HTTHRESHOLD002" values (combined form with c = 0)
  int32_t thresholdCount;  // n, or -1 when the table carries none
};

// Member list: two unsigned bytes, both below 8.
Status ReadMemberList(const uint8_t* table, uint8_t* list) {
  TableItem item;
  if (ContainerMagic(table) != CONTAINER_MAGIC || ContainerItemCount(table) < 2 ||
      !ArrayItem(table, 1, 2u, &item)) {
    return ERR_INVALID;
  }
  for (uint32_t j = 0; j < 2; ++j) {
    list[j] = static_cast<uint8_t>(ArrayElementU8(item, j));
    // The two numbers are later used directly as indexes into the components array, so the bound
    // has to be enforced here, before a caller sees the list.
    if (list[j] >= kComponentSlots) return ERR_INVALID;
  }
  return kOk;
}

// Looks at the name item alone. CheckPairTable later holds both members' tables to the form found
// here, so a pair cannot mix the two.
Status FormOf(const uint8_t* table, PairForm* form) {
  if (ItemIsName(table, 0, "HTEDSEPTBL000")) {
    *form = PairForm::kSeparate;
  } else if (ItemIsName(table, 0, "HTEDSEPTBL001")) {
    *form = PairForm::kCombined;
  } else {
    return ERR_INVALID;
  }
  return kOk;
}

// "HTTHANDE0000": b output levels between b + 1 bounds, strictly increasing;
// the bounds the kernels clamp to must lie inside the level map.
Status CheckOutputs(const uint8_t* container, TableItem* values, int32_t* count) {
  int32_t b = 0;
  if (!ContainerIsNamed(container, "HTTHANDE0000") || ContainerItemCount(container) != 4 ||
      !ItemInt(container, 1, &b) || !IntItemIs(container, 2, 0) || b < 2 || b > kMaxOutputCodes ||
      !ArrayItem(container, 3, kDescriptorS16 | static_cast<uint32_t>(2 * b + 1), values)) {
    return ERR_INVALID;
  }
  // Bounds and levels alternate in one array: with b = 2 the five values are B0, level 0, B1,
  // level 1, B2. One strictly increasing run therefore also proves that each level lies between
  // its own bounds.
  for (uint32_t i = 1; i < values->elementCount; ++i) {
    if (ArrayElementS16(*values, i) <= ArrayElementS16(*values, i - 1)) return ERR_INVALID;
  }
  // Because the values increase, testing the first and the last covers those in between.
  if (ArrayElementS16(*values, 0) < LEVEL_MAP_LOW ||
      ArrayElementS16(*values, values->elementCount - 1) > kValueHigh) {
    return ERR_INVALID;
  }
  *count = b;
  return kOk;
}

// "HTBINGRID000" (returned) or the placeholder "HTBINGRIDDUM000" (null).
Status CheckGrid(const uint8_t* container, const uint8_t** grid) {
  *grid = nullptr;
  // A null grid is a valid result here: it tells SetUpPair to keep whatever grid the other table
  // supplies.
  if (ContainerIsNamed(container, "HTBINGRIDDUM000")) {
    return ContainerItemCount(container) == 1 ? kOk : ERR_INVALID;
  }
  int32_t axes = 0;
  TableItem counts;
  TableItem points;
  TableItem cells;
  if (!ContainerIsNamed(container, "HTBINGRID000") || ContainerItemCount(container) != 6 ||
      !ItemInt(container, 1, &axes) || !IntItemIs(container, 2, 0) || axes < 0 ||
      axes > MAX_GRID_AXES || !ArrayItem(container, 3, static_cast<uint32_t>(axes), &counts)) {
    return ERR_INVALID;
  }
  uint32_t pointTotal = 0;
  // The product starts at the number of axes because a cell holds one byte per axis: two axes with
  // 9 and 17 points need 2 * 9 * 17 = 306 bytes.
  uint64_t cellCount = static_cast<uint64_t>(axes);
  for (uint32_t a = 0; a < static_cast<uint32_t>(axes); ++a) {
    const uint32_t n = ArrayElementU8(counts, a);
    pointTotal += n;
    cellCount *= n;
    // Testing inside the loop keeps the running product small enough that the next factor, at most
    // 255, cannot overflow 64 bits.
    if (cellCount > ARRAY_COUNT_MASK) return ERR_INVALID;
  }
  if (!ArrayItem(container, 4, kDescriptorS16 | pointTotal, &points) ||
      !ArrayItem(container, 5, static_cast<uint32_t>(cellCount), &cells)) {
    return ERR_INVALID;
  }
  // The points of all axes lie end to end in one array; first is the offset at which the current
  // axis begins.
  uint32_t first = 0;
  for (uint32_t a = 0; a < static_cast<uint32_t>(axes); ++a) {
    const uint32_t n = ArrayElementU8(counts, a);
    for (uint32_t k = 1; k < n; ++k) {
      if (ArrayElementS16(points, first + k) <= ArrayElementS16(points, first + k - 1)) {
        return ERR_INVALID;
      }
    }
    // An axis without points passes this check, as does a grid whose axis count is not 2.
    // SetUpPair refuses both later, once it knows which grid is in use.
    if (n > 0 && (ArrayElementS16(points, first) < kAxisLow ||
                  ArrayElementS16(points, first + n - 1) > kAxisHigh)) {
      return ERR_INVALID;
    }
    first += n;
  }
  *grid = container;
  return kOk;
}

// "HTTHRESHOLD002": n groups of 256 signed threshold offsets.
Status CheckPairThresholds(const uint8_t* container, TableItem* values, int32_t* count) {
  // The product n * 256 is tested in 64 bits before the 32-bit product is formed for the
  // descriptor, so the order of the conditions matters.
  int32_t n = 0;
  if (!ContainerIsNamed(container, "HTTHRESHOLD002") || ContainerItemCount(container) != 4 ||
      !ItemInt(container, 1, &n) || !IntItemIs(container, 2, 0) || n < 0 ||
      static_cast<int64_t>(n) * 256 > ARRAY_COUNT_MASK ||
      !ArrayItem(container, 3, kDescriptorS8 | static_cast<uint32_t>(n * 256), values)) {
    return ERR_INVALID;
  }
  *count = n;
  return kOk;
}

// Checks one member's table against the pair's form and member list: both
// tables must name the same primary and secondary, or each member would take
// itself for the primary.
Status CheckPairTable(const uint8_t* table, PairForm form, const uint8_t* pairList,
                      PairTable* out) {
  *out = PairTable{};
  // -1 separates a table that carries no thresholds from one that carries zero groups; SetUpPair
  // loads thresholds for counts from 0 up.
  out->thresholdCount = -1;
  uint8_t list[2];
  RETURN_IF_ERROR(ReadMemberList(table, list));
  if (list[0] != pairList[0] || list[1] != pairList[1]) return ERR_INVALID;
  const uint32_t items = ContainerItemCount(table);
  uint32_t next = 2;
  if (form == PairForm::kSeparate) {
    // This form also demands that the primary has the lower component number. The combined form
    // accepts either order.
    if (!ItemIsName(table, 0, "HTEDSEPTBL000") || items != 7 || list[0] >= list[1]) {
      return ERR_INVALID;
    }
  } else {
    // Starts at a value that is neither 0 nor 1. The item count is tied to c here, so the later
    // test for 6 items is the same as testing c = 1.
    int32_t combined = -1;
    if (!ItemIsName(table, 0, "HTEDSEPTBL001") || !ItemInt(table, 2, &combined) ||
        (combined == 0 && items != 8) || (combined == 1 && items != 6) ||
        (combined != 0 && combined != 1)) {
      return ERR_INVALID;
    }
    next = 3;
  }
  const uint8_t* noise = ItemContainer(table, next);
  const uint8_t* weights = ItemContainer(table, next + 1);
  if (noise == nullptr || weights == nullptr) return ERR_INVALID;
  RETURN_IF_ERROR(weighttables::ReadNoise(noise, true, &out->noise));
  RETURN_IF_ERROR(weighttables::ReadWeights(weights, kMaxWeightSum, &out->weights));
  next += 2;
  if (form == PairForm::kSeparate) {
    // Carried by this form but not used by the method.
    int8_t unused[256];
    const uint8_t* levelThresholds = ItemContainer(table, next);
    if (levelThresholds == nullptr) return ERR_INVALID;
    // The values are thrown away, but the status is not: a malformed item still fails the whole
    // table.
    RETURN_IF_ERROR(weighttables::ReadLevelThresholds(levelThresholds, unused));
    ++next;
  }
  const uint8_t* outputs = ItemContainer(table, next);
  if (outputs == nullptr) return ERR_INVALID;
  RETURN_IF_ERROR(CheckOutputs(outputs, &out->outputs, &out->outputCount));
  ++next;
  if (form == PairForm::kCombined) {
    // The grid stays null and the threshold count -1, so the other member's table has to supply
    // both, or SetUpPair refuses the pair.
    if (items == 6) return kOk;  // c = 1: neither thresholds nor grid
    const uint8_t* thresholds = ItemContainer(table, next);
    if (thresholds == nullptr) return ERR_INVALID;
    RETURN_IF_ERROR(CheckPairThresholds(thresholds, &out->thresholds, &out->thresholdCount));
    ++next;
  }
  const uint8_t* grid = ItemContainer(table, next);
  if (grid == nullptr) return ERR_INVALID;
  return CheckGrid(grid, &out->grid);
}

// Checks the job parameters of one member. Two geometries pass: resolutionC twice resolutionA,
// with 2-bit codes and 3 levels (2 with FLAG_LEFT_DOT_ONLY), or both equal, with 2 up to
// LevelCapacity levels and that flag clear.
Status CheckMember(int32_t component, const ComponentParams& p, const CommonParams& common) {
  const int32_t count = common.componentCount;
  if (count < 1 || count > kComponentSlots) return ERR_INVALID;
  // A one-ink job prints black, component 3.
  if (count == 1 ? component != 3 : component >= count) return ERR_INVALID;
  if (common.inputBits != kInputBits || (p.flags & kFlagModeMask) == FLAG_QUERY) {
    return ERR_INVALID;
  }
  if (common.resolutionB != common.resolutionD) return ERR_INVALID;
  const bool flagBit0 = (p.flags & FLAG_LEFT_DOT_ONLY) != 0;
  // Doubling in 64 bits keeps a large resolution from overflowing before the comparison.
  if (2 * static_cast<int64_t>(common.resolutionA) == common.resolutionC) {
    // Double width: the codes are the two dots of a pixel.
    return p.outputBits == 2 && p.levels == (flagBit0 ? 2 : 3) ? kOk : ERR_INVALID;
  }
  if (common.resolutionA != common.resolutionC || flagBit0) return ERR_INVALID;
  const int32_t capacity = LevelCapacity(p.outputBits);
  if (capacity == 0) return ERR_INVALID;
  return p.levels >= 2 && p.levels <= capacity ? kOk : ERR_INVALID;
}

// M = 255 · 2^p for p = 0 … 5; -1 for any other value.
int32_t CurveScaleBits(int32_t top) {
  // For example 1020 = 255 * 4 gives 2 and 8160 = 255 * 32 gives 5, while 256 matches no step and
  // gives -1.
  for (int32_t p = 0; p <= 5; ++p) {
    if (top == (255 << p)) return p;
  }
  return -1;
}

// One "HTTRC000" of the tone-curve set, checked.
Status CheckCurve(const uint8_t* curve, int32_t* component, int32_t* scaleBits, TableItem* points) {
  // The unsigned comparison of the component also rejects negative numbers. The descriptor is
  // compared without its count, so the curve may have any number of points, including none;
  // BuildCurve turns an empty one away.
  int32_t top = 0;
  if (!ContainerIsNamed(curve, "HTTRC000") || ContainerItemCount(curve) != 6 ||
      !ItemInt(curve, 1, component) || static_cast<uint32_t>(*component) > 8 ||
      !IntItemIs(curve, 2, 0) || !IntItemIs(curve, 3, 0) || !ItemInt(curve, 4, &top) ||
      !ReadItem(curve, 5, points) || points->kind != ItemKind::kArray ||
      (points->descriptor & ~ARRAY_COUNT_MASK) != kDescriptorS16) {
    return ERR_INVALID;
  }
  *scaleBits = CurveScaleBits(top);
  if (*scaleBits < 0) return ERR_INVALID;
  // Equal neighbours are allowed, so a curve may have flat stretches. Since no point falls below
  // the one before it, the spans BuildCurve interpolates are never negative.
  for (uint32_t k = 1; k < points->elementCount; ++k) {
    if (ArrayElementU16(*points, k) < ArrayElementU16(*points, k - 1)) return ERR_INVALID;
  }
  return kOk;
}

// Checks all curves of the set, including those of inks outside the pair, before any state is
// allocated. The set holds its name, the count n and then n curves, which is why curve k is item 2
// + k.
Status CheckCurveSet(const uint8_t* set) {
  int32_t n = 0;
  if (set == nullptr || !ContainerIsNamed(set, "HTTCS000") || !ItemInt(set, 1, &n) || n < 1 ||
      n > kMaxCurveSetSize || ContainerItemCount(set) != static_cast<uint32_t>(n) + 2) {
    return ERR_INVALID;
  }
  for (uint32_t k = 0; k < static_cast<uint32_t>(n); ++k) {
    int32_t component = 0;
    int32_t scaleBits = 0;
    TableItem points;
    const uint8_t* curve = ItemContainer(set, 2 + k);
    if (curve == nullptr) return ERR_INVALID;
    RETURN_IF_ERROR(CheckCurve(curve, &component, &scaleBits, &points));
  }
  return kOk;
}

// Expands the member's curve to one entry per input byte, in units of 2^-e
// levels, e being the largest of the input's, the curve's and the weights'
// fraction bits.
Status BuildCurve(const uint8_t* set, const CommonParams& common, PairMember* member) {
  const uint32_t n = ContainerItemCount(set) - 2;
  for (uint32_t k = 0; k < n; ++k) {
    int32_t component = 0;
    int32_t scaleBits = 0;
    TableItem points;
    RETURN_IF_ERROR(CheckCurve(ItemContainer(set, 2 + k), &component, &scaleBits, &points));
    // The first curve with the member's component number is used and a later duplicate is ignored.
    // If none matches, the loop runs out and the set is refused.
    if (component != member->component) continue;

    // With 8 input bits, a curve top of 255 and a weight shift of 4, e = max(2, 0, 4) = 4, so a
    // curve point of 255 is stored as 255 << 4 = 4080.
    const int32_t e = std::max({common.inputBits - 6, scaleBits, member->weights.shift});
    const int32_t pointCount = static_cast<int32_t>(points.elementCount);
    // At e = 8 full scale is 255 << 8 = 65280, which still fits the 16-bit entries; one more bit
    // would not.
    if (e > 8 || pointCount == 0) return ERR_INVALID;
    member->curve.fracBits = e;
    member->curve.fracMask = (1 << e) - 1;
    member->curve.entries = 255 * (1 << (common.inputBits - 8)) + 1;
    if (common::MemAlloc(static_cast<uint32_t>(member->curve.entries) * 2, &member->curve.data) !=
        kOk) {
      return ERR_NOMEMORY;
    }
    auto* entries = static_cast<uint16_t*>(member->curve.data.data);
    const auto scaled = [&](int32_t k2) {
      return static_cast<int32_t>(ArrayElementU16(points, static_cast<uint32_t>(k2)))
             << (e - scaleBits);
    };
    // Points above M would not fit 16 bits once scaled; they saturate.
    const auto store = [](int32_t value) { return static_cast<uint16_t>(std::min(value, 0xFFFF)); };
    entries[0] = store(scaled(0));
    // Each segment of `step` entries ends exactly on its point; entries past
    // the last whole segment stay 0.
    const int32_t step = pointCount > 1 ? 255 / (pointCount - 1) : 0;
    int32_t next = 1;
    for (int32_t k2 = 1; k2 < pointCount && step > 0; ++k2) {
      // 64 bits are needed for the product: a span of 65535 << 8 times a step of 255 exceeds the
      // 32-bit signed range.
      const int64_t from = scaled(k2 - 1);
      const int64_t span = scaled(k2) - from;
      for (int32_t m = 1; m <= step; ++m) {
        entries[next++] = store(static_cast<int32_t>(from + span * m / step));
      }
    }
    // Cannot be negative, because the weights' shift is one of the values e is the maximum of.
    member->extraShift = e - member->weights.shift;
    return kOk;
  }
  return ERR_INVALID;
}

// Axis index of every value −128 … 383: the nearest point, a tie going up.
Status BuildLevelMap(const int16_t* points, int32_t count, uint8_t* map) {
  // Two points are the least that can choose between levels. CheckGrid lets shorter axes through,
  // so this is where they are refused.
  if (count < 2) return ERR_INVALID;
  // Both v and the points ascend, so i moves forward and never has to be searched for again.
  int32_t i = 0;
  for (int32_t v = LEVEL_MAP_LOW; v < LEVEL_MAP_LOW + LEVEL_MAP_SIZE; ++v) {
    while (i + 1 < count && v >= points[i + 1]) ++i;
    int32_t index = 0;
    if (v < points[0]) {
      index = 0;
    } else if (i == count - 1) {
      index = count - 1;
    } else {
      // With points 0 and 10, v = 4 is 6 from the upper and 4 from the lower point and takes the
      // lower. v = 5 is 5 from both and takes the upper.
      index = points[i + 1] - v > v - points[i] ? i : i + 1;
    }
    map[v - LEVEL_MAP_LOW] = static_cast<uint8_t>(index);
  }
  return kOk;
}

// Values outside the member's bounds B0 … Bb are quantised as B0 or Bb; the
// map takes that over, so the kernels clamp only to the map's own range.
void ClampLevelMap(const int16_t* outputs, int32_t codes, uint8_t* map) {
  // With B0 = 0 and Bb = 255 the indexes are 128 and 383: entries 0 to 127 take over entry 128,
  // and entries 384 to 511 take over entry 383. CheckOutputs has made sure that both indexes lie
  // inside the map.
  const int32_t low = outputs[0] - LEVEL_MAP_LOW;
  const int32_t high = outputs[2 * codes] - LEVEL_MAP_LOW;
  const uint8_t atLow = map[low];
  const uint8_t atHigh = map[high];
  for (int32_t i = 0; i < low; ++i) map[i] = atLow;
  for (int32_t i = high + 1; i < LEVEL_MAP_SIZE; ++i) map[i] = atHigh;
}

// Copies the noise values into memory owned by the state, which ReleasePair frees. A 16-bit value
// of 200 becomes 127, while 8-bit values keep their bits.
Status LoadNoise(const weighttables::NoiseItem& item, NoiseTile* noise) {
  const uint32_t cells = item.values.elementCount;
  if (common::MemAlloc(cells, &noise->data) != kOk) return ERR_NOMEMORY;
  auto* bytes = static_cast<int8_t*>(noise->data.data);
  // The kernels read signed bytes; wider values are clamped into them.
  for (uint32_t i = 0; i < cells; ++i) {
    const int32_t value = item.values.elementSize == 1
                              ? static_cast<int8_t>(ArrayElementU8(item.values, i))
                              : std::clamp(ArrayElementS16(item.values, i), -128, 127);
    bytes[i] = static_cast<int8_t>(value);
  }
  noise->width = item.width;
  noise->height = item.height;
  return kOk;
}

// Copies all 2b + 1 values, but stores b as the count. Readers must index up to 2 * count, as
// ClampLevelMap does.
Status LoadOutputs(const PairTable& table, OutputValues* outputs) {
  const uint32_t count = table.outputs.elementCount;
  if (common::MemAlloc(count * 2, &outputs->data) != kOk) return ERR_NOMEMORY;
  CopyArray16(table.outputs, static_cast<int16_t*>(outputs->data.data), count);
  outputs->count = table.outputCount;
  return kOk;
}

// Resetting the grid after the frees drops the old pointers, so a grid that was replaced or partly
// loaded is not freed twice when the state is released.
void FreeGrid(BinGrid* grid) {
  for (MemBlock& axis : grid->axisPoints) common::MemFree(&axis);
  common::MemFree(&grid->cells);
  *grid = BinGrid{};
}

// The container must have passed CheckGrid, since the axis count and the array lengths are not
// tested again. If an allocation fails midway, the blocks made so far stay in the grid for
// ReleasePair to free.
Status LoadGrid(const uint8_t* container, BinGrid* grid) {
  FreeGrid(grid);
  int32_t axes = 0;
  TableItem counts;
  TableItem points;
  TableItem cells;
  if (!ItemInt(container, 1, &axes) || !ReadItem(container, 3, &counts) ||
      !ReadItem(container, 4, &points) || !ReadItem(container, 5, &cells)) {
    return ERR_INVALID;
  }
  grid->axes = axes;
  uint32_t first = 0;
  for (int32_t a = 0; a < axes; ++a) {
    const uint32_t n = ArrayElementU8(counts, static_cast<uint32_t>(a));
    grid->counts[a] = static_cast<uint8_t>(n);
    // An axis may have no points, and max keeps the request from being zero bytes.
    if (common::MemAlloc(std::max(n, 1u) * 2, &grid->axisPoints[a]) != kOk) return ERR_NOMEMORY;
    auto* axis = static_cast<int16_t*>(grid->axisPoints[a].data);
    for (uint32_t k = 0; k < n; ++k)
      axis[k] = static_cast<int16_t>(ArrayElementS16(points, first + k));
    first += n;
  }
  if (common::MemAlloc(std::max(cells.elementCount, 1u), &grid->cells) != kOk) return ERR_NOMEMORY;
  std::memcpy(grid->cells.data, cells.data, cells.elementCount);
  return kOk;
}

// Replaces thresholds loaded from an earlier table. The count is set last, so a failed allocation
// leaves it at 0 rather than describing values that are not there.
Status LoadThresholds(const PairTable& table, ThresholdTable* thresholds) {
  common::MemFree(&thresholds->data);
  thresholds->count = 0;
  const uint32_t bytes = table.thresholds.elementCount;
  if (common::MemAlloc(std::max(bytes, 1u), &thresholds->data) != kOk) return ERR_NOMEMORY;
  std::memcpy(thresholds->data.data, table.thresholds.data, bytes);
  thresholds->count = table.thresholdCount;
  return kOk;
}

// The code of every cell must name an output level of its member, so that
// the error step never reads past the output values; then each cell byte is
// replicated over the fields of a byte.
Status PrepareCells(PairDiffusionState* pair, int32_t outputBits) {
  // Uses exactly two axes, so it may run only after SetUpPair has checked the axis count. The two
  // codes of a cell are adjacent bytes, which is why i & 1 selects the member.
  const int32_t cellCount = pair->grid.counts[0] * pair->grid.counts[1];
  auto* cells = static_cast<uint8_t*>(pair->grid.cells.data);
  const uint32_t low = (1u << outputBits) - 1u;
  for (int32_t i = 0; i < 2 * cellCount; ++i) {
    const uint32_t code = cells[i] & low;
    if (code >= static_cast<uint32_t>(pair->members[i & 1].outputs.count)) return ERR_INVALID;
    // A 2-bit code of 2 becomes binary 10101010, and a 1-bit code of 1 becomes 11111111, so the
    // code can be picked out with a mask at any dot position.
    uint32_t pattern = 0;
    for (int32_t shift = 0; shift < 8; shift += outputBits) pattern |= code << shift;
    cells[i] = static_cast<uint8_t>(pattern);
  }
  return kOk;
}

// Does all table, parameter and curve-set checks first, then allocates the state and fills it.
// tables[j] must belong to component list[j]. On failure after the allocation the partly built
// state stays in the block, and InitPair releases it.
Status SetUpPair(const uint8_t* const* tables, PairForm form, const uint8_t* list,
                 const CommonParams& common, const ComponentParams* components,
                 PairDiffusionState** out, MemBlock* state) {
  PairTable checked[2];
  for (int32_t j = 0; j < 2; ++j) {
    RETURN_IF_ERROR(CheckPairTable(tables[j], form, list, &checked[j]));
    RETURN_IF_ERROR(CheckMember(list[j], components[list[j]], common));
  }
  const ComponentParams& first = components[list[0]];
  const ComponentParams& second = components[list[1]];
  // One kernel per direction codes both members, so their code width and level count must agree.
  if (first.outputBits != second.outputBits || first.levels != second.levels) return ERR_INVALID;
  const auto* curveSet = static_cast<const uint8_t*>(common.halftoneTableBlock.data);
  if (curveSet == nullptr) return ERR_NOMEMORY;
  RETURN_IF_ERROR(CheckCurveSet(curveSet));

  if (common.maxPixels < 0) return ERR_INVALID;
  // Room for 16-bit line data follows the struct in the same block: 1000 pixels add 4 * 1004 =
  // 4016 bytes. The sum is formed in 64 bits and compared with the limit before it is narrowed.
  const uint64_t bytes =
      sizeof(PairDiffusionState) + 2 * 2 * (static_cast<uint64_t>(common.maxPixels) + 4);
  if (bytes > UINT32_MAX || common::MemAlloc(static_cast<uint32_t>(bytes), state) != kOk) {
    return ERR_NOMEMORY;
  }
  auto* pair = static_cast<PairDiffusionState*>(state->data);
  *out = pair;
  // Set before any step that can fail, because ReleasePair frees the inner blocks only when it
  // finds this role. It reads the role as the block's first 32-bit integer, so the field has to
  // stay first in the struct.
  pair->role = ROLE_PRIMARY;
  pair->maxPixels = common.maxPixels;
  pair->srcStep = common.pixelStep;
  pair->lineWrap = (first.flags & kFlagModeMask) == FLAG_EXPORT ? -1 : common.lineWrap;
  pair->lastLine = 0;

  for (int32_t j = 0; j < 2; ++j) {
    PairMember& member = pair->members[j];
    // BuildCurve, the last step of this loop, reads the component and the weights' shift from the
    // member, so both must be stored before it is called.
    member.component = list[j];
    RETURN_IF_ERROR(LoadNoise(checked[j].noise, &member.noise));
    member.weights.shift = checked[j].weights.shift;
    std::memcpy(member.weights.sets, checked[j].weights.sets, sizeof(member.weights.sets));
    RETURN_IF_ERROR(LoadOutputs(checked[j], &member.outputs));
    // A real grid replaces one an earlier table loaded; the placeholder keeps it.
    if (checked[j].grid != nullptr) RETURN_IF_ERROR(LoadGrid(checked[j].grid, &pair->grid));
    if (form == PairForm::kCombined && checked[j].thresholdCount >= 0) {
      RETURN_IF_ERROR(LoadThresholds(checked[j], &pair->thresholds));
    }
    RETURN_IF_ERROR(BuildCurve(curveSet, common, &member));
  }
  if (form == PairForm::kSeparate) {
    // This form has no pair thresholds in its tables. It gets two groups of 256 offsets that are
    // not filled in here, and the count of 2 meets the check that follows.
    if (common::MemAlloc(2 * 256, &pair->thresholds.data) != kOk) return ERR_NOMEMORY;
    pair->thresholds.count = 2;
  }
  // Can be tested only after both tables are loaded, since either one may supply the grid or the
  // thresholds.
  if (pair->grid.axes != 2 || pair->thresholds.count != 2) return ERR_INVALID;
  // A second loop is needed because the second table's grid may have replaced the first one's;
  // level maps built during loading could belong to a grid already freed. Axis j belongs to member
  // j.
  for (int32_t j = 0; j < 2; ++j) {
    PairMember& member = pair->members[j];
    RETURN_IF_ERROR(BuildLevelMap(static_cast<const int16_t*>(pair->grid.axisPoints[j].data),
                                  pair->grid.counts[j], member.levelMap));
    ClampLevelMap(static_cast<const int16_t*>(member.outputs.data.data), member.outputs.count,
                  member.levelMap);
  }
  pair->directionPeriod = DIRECTION_PERIOD;
  if (common::MemAlloc(DIRECTION_PERIOD, &pair->directionPattern) != kOk) return ERR_NOMEMORY;
  // The direction row is chosen by the primary's component number and serves both members.
  std::memcpy(pair->directionPattern.data, DirectionRow(list[0]), DIRECTION_PERIOD);
  // Must follow the loading of both members, because each code is checked against the output count
  // of the member it belongs to.
  RETURN_IF_ERROR(PrepareCells(pair, first.outputBits));
  pair->kernelRightToLeft = SelectPairKernel(first.outputBits, false);
  pair->kernelLeftToRight = SelectPairKernel(first.outputBits, true);
  if (pair->kernelRightToLeft == nullptr || pair->kernelLeftToRight == nullptr) {
    return ERR_INVALID;
  }
  return kOk;
}

}  // namespace

// Also serves states that SetUpPair left half built. The inner blocks go first because their
// descriptors live inside the outer block, which is freed last.
Status ReleasePair(MemBlock* state) {
  if (state == nullptr) return kOk;
  void* const block = common::MemLock(state);
  if (block != nullptr) {
    // A secondary's block holds only its role.
    if (*static_cast<const int32_t*>(block) == ROLE_PRIMARY) {
      auto* pair = static_cast<PairDiffusionState*>(block);
      common::MemFree(&pair->directionPattern);
      common::MemFree(&pair->thresholds.data);
      FreeGrid(&pair->grid);
      for (PairMember& member : pair->members) {
        common::MemFree(&member.noise.data);
        common::MemFree(&member.outputs.data);
        common::MemFree(&member.curve.data);
      }
    }
    common::MemFree(state);
  }
  state->data = nullptr;
  return kOk;
}

// Runs once per component. The primary builds the state for both members and the secondary gets a
// block with nothing but its role, so the pair's data has a single owner.
Status InitPair(int32_t component, const CommonParams* common, const ComponentParams* components,
                MemBlock* state) {
  if (state == nullptr) return ERR_INVALID;
  // Cleared before the first check that can fail, so that an early error return does not leave a
  // stale pointer for a later release.
  state->data = nullptr;
  if (common == nullptr || components == nullptr || component < 0 || component >= kComponentSlots) {
    return ERR_INVALID;
  }
  const auto* own = static_cast<const uint8_t*>(components[component].componentTableBlock.data);
  if (own == nullptr) return ERR_NOMEMORY;
  uint8_t list[2];
  PairForm form = PairForm::kSeparate;
  RETURN_IF_ERROR(ReadMemberList(own, list));
  RETURN_IF_ERROR(FormOf(own, &form));
  // One component cannot be both members.
  if (list[0] == list[1]) return ERR_INVALID;

  // The secondary's own table is checked no further than its member list and name here; the
  // primary's call checks both tables in full.
  if (component == list[1]) {
    if (common::MemAlloc(sizeof(int32_t), state) != kOk) return ERR_NOMEMORY;
    *static_cast<int32_t*>(state->data) = ROLE_SECONDARY;
    return kOk;
  }
  // A table that names two other components does not belong to this one.
  if (component != list[0]) return ERR_INVALID;
  const auto* other = static_cast<const uint8_t*>(components[list[1]].componentTableBlock.data);
  if (other == nullptr) return ERR_NOMEMORY;
  const uint8_t* tables[2] = {own, other};
  PairDiffusionState* pair = nullptr;
  // The status is kept across the clean-up, so the caller learns why the set-up failed and gets
  // back a block with null data.
  const Status status = SetUpPair(tables, form, list, *common, components, &pair, state);
  if (status != kOk) {
    (void)ReleasePair(state);
    return status;
  }
  return kOk;
}

}  // namespace pairdiffusion

// The entries are positional, so their order has to follow the fields of MethodDescriptor.
const MethodDescriptor kJointDiffusion = {METHOD_GROUP,
                                          nullptr,
                                          nullptr,
                                          &pairdiffusion::ReleasePair,
                                          nullptr,
                                          &pairdiffusion::InitPair,
                                          &pairdiffusion::BinarizePairLine,
                                          nullptr,
                                          nullptr};

}  // namespace dotrune
