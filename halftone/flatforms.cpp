// Flat table forms rebuilt as containers, with the item layout that every
// conversion shares: header, items, name field, then payload in item order.
#include "halftone/flatforms.h"

#include <cstring>

#include "common/byteorder.h"
#include "halftone/tablecontainer.h"

namespace dotrune {
namespace {

using common::ERR_INVALID;
using common::ERR_NOMEMORY;
using common::kOk;
using common::LoadLE16;
using common::LoadLE16s;
using common::MemBlock;
using common::Status;
using common::StoreLE32;

// Four 16-bit words: the kind, the width, the height, and a count of planes or noise tiles.
constexpr uint32_t kFlatHeaderBytes = 8;
constexpr uint32_t kTableEntries = 256;
constexpr uint32_t kTableBytes = 2 * kTableEntries;
// 80 bytes of header, items and name field, then one table of 512.
constexpr uint32_t kCurveContainerBytes = 592;
constexpr int32_t kCurveTop = 4080;
constexpr uint32_t kMatrixEncoding = 0x80000000u;
// 64 bytes of header, items and name field, then two tables of 512.
constexpr uint32_t kTablePairBytes = 1088;

// Writes one container's header and items into zero-filled memory.
class ContainerWriter {
 public:
  // The memory must already be zero, since padding is never written. itemCount must equal the
  // number of items added later, because it fixes where the name field and the payload start.
  ContainerWriter(uint8_t* at, uint32_t totalSize, uint32_t itemCount)
      : at_(at), itemCount_(itemCount) {
    StoreLE32(at_, CONTAINER_MAGIC);
    StoreLE32(at_ + 4, totalSize);
    StoreLE32(at_ + 8, itemCount);
  }
  // The name field follows the items directly.
  uint32_t Name(const char* name) {
    // Computed from the declared count, not from the items written so far, so the name can be
    // added first. With four items the field is at 48 and the returned payload offset is 64.
    const uint32_t field = kContainerHeaderBytes + kItemBytes * itemCount_;
    const auto length = static_cast<uint32_t>(std::strlen(name));
    // The descriptor carries the length, so no terminator is copied. A name has to fit the field;
    // the longest used here has 14 characters.
    Item(ITEM_NAME + length, field);
    std::memcpy(at_ + field, name, length);
    return field + kNameFieldBytes;
  }
  void Int(int32_t value) { Item(ITEM_INT, static_cast<uint32_t>(value)); }
  // Items land in call order. One call more than the declared count would write over the name
  // field.
  void Item(uint32_t descriptor, uint32_t value) {
    uint8_t* slot = at_ + kContainerHeaderBytes + kItemBytes * next_;
    StoreLE32(slot, descriptor);
    StoreLE32(slot + 4, value);
    ++next_;
  }
  uint8_t* At(uint32_t offset) const { return at_ + offset; }

 private:
  uint8_t* at_;
  uint32_t itemCount_;
  uint32_t next_ = 0;
};

// Takes a 64-bit size so that a total too large for the container's 32-bit size field is refused
// before it is narrowed.
Status AllocContainer(uint64_t size, MemBlock* out) {
  if (size > UINT32_MAX) return ERR_NOMEMORY;
  if (common::MemAlloc(static_cast<uint32_t>(size), out) != kOk) return ERR_NOMEMORY;
  return kOk;
}

// "HTTRC000" of curve j: name at 64, curve data at 80.
void WriteCurveContainer(uint8_t* at, int32_t component, const uint8_t* curve) {
  ContainerWriter c(at, kCurveContainerBytes, 6);
  const uint32_t data = c.Name("HTTRC000");
  c.Int(component);
  c.Int(0);
  c.Int(0);
  c.Int(kCurveTop);
  c.Item(ARRAY_S16_256, data);
  std::memcpy(c.At(data), curve, kTableBytes);
}

// "HTTHRESHOLD000" or "HTERRISZERO000": two 256-entry tables at 64 and 576.
uint32_t WriteTablePair(uint8_t* at, const char* name, const uint8_t* tables) {
  ContainerWriter c(at, kTablePairBytes, 4);
  const uint32_t data = c.Name(name);
  c.Int(0);
  c.Item(ARRAY_S16_256, data);
  c.Item(ARRAY_S16_256, data + kTableBytes);
  std::memcpy(c.At(data), tables, 2 * kTableBytes);
  // The end of the container, 64 + 1024 = 1088, which is kTablePairBytes.
  return data + 2 * kTableBytes;
}

// Copies p planes of w * h 16-bit entries behind one item per plane. The caller has checked that
// the 8 header bytes are present.
Status ConvertDitherMatrix(const uint8_t* flat, uint32_t size, MemBlock* out, uint32_t* outSize) {
  // Widened to 64 bits so that the products below cannot overflow.
  const int64_t w = LoadLE16s(flat + 2);
  const int64_t h = LoadLE16s(flat + 4);
  const int64_t p = LoadLE16s(flat + 6);
  // The entry count is stored inside the array descriptor and must fit its mask. Zero dimensions
  // pass and give empty planes.
  if (w < 0 || h < 0 || p < 0 || w * h > ARRAY_COUNT_MASK) return ERR_INVALID;
  const int64_t planeBytes = 2 * w * h;
  // Each plane costs its data and an 8-byte item; the other 88 bytes are header, seven items and
  // name field. A 4 by 4 matrix with 3 planes needs 3 * 40 + 88 = 208 bytes, with the data
  // starting at 112.
  const int64_t total = p * (planeBytes + 8) + 88;
  if (total <= 0) return ERR_INVALID;
  // Keeps the copy below inside the flat data. Extra bytes at the end are ignored.
  if (kFlatHeaderBytes + p * planeBytes > size) return ERR_INVALID;
  RETURN_IF_ERROR(AllocContainer(static_cast<uint64_t>(total), out));

  const auto items = static_cast<uint32_t>(p + 7);
  ContainerWriter c(static_cast<uint8_t*>(out->data), static_cast<uint32_t>(total), items);
  uint32_t data = c.Name("HTDTM000");  // 88 + 8 p
  c.Int(static_cast<int32_t>(w));
  c.Int(static_cast<int32_t>(h));
  c.Int(static_cast<int32_t>(p));
  c.Int(static_cast<int32_t>(kMatrixEncoding));
  c.Int(0);
  c.Int(kCurveTop);
  const uint32_t firstPlane = data;
  const uint32_t descriptor = ArrayDescriptor(2, true, static_cast<uint32_t>(w * h));
  for (int64_t k = 0; k < p; ++k) {
    c.Item(descriptor, data);
    data += static_cast<uint32_t>(planeBytes);
  }
  // The planes are contiguous in both forms, so one copy serves all the items.
  std::memcpy(c.At(firstPlane), flat + kFlatHeaderBytes, static_cast<size_t>(p * planeBytes));
  *outSize = static_cast<uint32_t>(total);
  return kOk;
}

// Builds a set of three nested containers: the noise tile, the threshold tables and the error
// tables.
Status ConvertDiffusionSet(const uint8_t* flat, uint32_t size, MemBlock* out, uint32_t* outSize) {
  const int64_t w = LoadLE16s(flat + 2);
  const int64_t h = LoadLE16s(flat + 4);
  if (w < 0 || h < 0 || w * h > ARRAY_COUNT_MASK) return ERR_INVALID;
  const int64_t noiseBytes = 2 * w * h;
  // 2312 is 64 for the set's own header, items and name, 72 for those of the noise container, and
  // 2 * 1088 for the table pairs.
  const int64_t total = noiseBytes + 2312;
  const int64_t flatBytes = kFlatHeaderBytes + noiseBytes + 4 * kTableBytes;
  if (flatBytes > size) return ERR_INVALID;
  // The set's layout holds exactly one noise tile; any other count in the
  // fourth word cannot be rebuilt at the computed size.
  if (LoadLE16(flat + 6) != 1) return kConversionMismatch;
  RETURN_IF_ERROR(AllocContainer(static_cast<uint64_t>(total), out));

  uint8_t* const base = static_cast<uint8_t*>(out->data);
  ContainerWriter set(base, static_cast<uint32_t>(total), 4);
  uint32_t at = set.Name("HTMDTBL000");  // 64

  const auto noiseTotal = static_cast<uint32_t>(noiseBytes + 72);
  // The item holds an offset from the start of the set, while offsets inside the nested container
  // count from its own start.
  set.Item(ITEM_CONTAINER, at);
  ContainerWriter noise(base + at, noiseTotal, 5);
  const uint32_t noiseData = noise.Name("HTNOISE000");
  noise.Int(static_cast<int32_t>(w));
  noise.Int(static_cast<int32_t>(h));
  noise.Int(0);
  noise.Item(ArrayDescriptor(2, true, static_cast<uint32_t>(w * h)), noiseData);
  std::memcpy(noise.At(noiseData), flat + kFlatHeaderBytes, static_cast<size_t>(noiseBytes));
  at += noiseTotal;

  // Four tables follow the noise: the first two go to the threshold pair, the last two to the
  // error pair.
  const uint8_t* tables = flat + kFlatHeaderBytes + noiseBytes;
  set.Item(ITEM_CONTAINER, at);
  WriteTablePair(base + at, "HTTHRESHOLD000", tables);
  at += kTablePairBytes;
  set.Item(ITEM_CONTAINER, at);
  WriteTablePair(base + at, "HTERRISZERO000", tables + 2 * kTableBytes);
  at += kTablePairBytes;

  // The parts must add up to the size allocated. This is tested after the writes, so a part's size
  // and the formula for total have to change together.
  if (at != total) {
    common::MemFree(out);
    return kConversionMismatch;
  }
  *outSize = static_cast<uint32_t>(total);
  return kOk;
}

}  // namespace

// Treats the input as back-to-back curves and wraps each in its own container. A partial curve at
// the end is dropped, and input shorter than one curve gives a valid set of 48 bytes with no
// curves. The outputs are cleared first, so a failed allocation reports size 0.
Status ConvertFlatToneCurves(const uint8_t* flat, uint32_t size, MemBlock* out, uint32_t* outSize) {
  *out = MemBlock{};
  *outSize = 0;
  const uint64_t n = size / kFlatCurveBytes;
  // Each curve takes 592 bytes and an 8-byte item. Four curves need 2448 bytes: the first starts
  // at 80, and 80 + 4 * 592 = 2448.
  const uint64_t total = 600 * n + 48;
  RETURN_IF_ERROR(AllocContainer(total, out));
  uint8_t* const base = static_cast<uint8_t*>(out->data);
  ContainerWriter set(base, static_cast<uint32_t>(total), static_cast<uint32_t>(n + 2));
  uint64_t at = set.Name("HTTCS000");
  set.Int(static_cast<int32_t>(n));
  for (uint64_t j = 0; j < n; ++j) {
    set.Item(ITEM_CONTAINER, static_cast<uint32_t>(at));
    // All curves share one name; the index stored inside tells them apart.
    WriteCurveContainer(base + at, static_cast<int32_t>(j), flat + kFlatCurveBytes * j);
    at += kCurveContainerBytes;
  }
  // Frees the block before the error is returned, so the caller has nothing to release.
  if (at != total) {
    common::MemFree(out);
    return kConversionMismatch;
  }
  *outSize = static_cast<uint32_t>(total);
  return kOk;
}

Status ConvertFlatComponentTable(const uint8_t* flat, uint32_t size, MemBlock* out,
                                 uint32_t* outSize) {
  *out = MemBlock{};
  *outSize = 0;
  // Two bytes are enough to read the kind; the full header is required below, before a converter
  // reads the other words.
  if (flat == nullptr || size < 2) return ERR_INVALID;
  const uint16_t kind = LoadLE16(flat);
  if (kind != FLAT_DITHER_MATRIX && kind != FLAT_DIFFUSION_SET) return ERR_INVALID;
  if (size < kFlatHeaderBytes) return ERR_INVALID;
  return kind == FLAT_DITHER_MATRIX ? ConvertDitherMatrix(flat, size, out, outSize)
                                    : ConvertDiffusionSet(flat, size, out, outSize);
}

}  // namespace dotrune
