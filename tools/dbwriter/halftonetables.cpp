// Writer of halftone table containers and flat forms.
#include "halftonetables.h"

#include <stdexcept>

#include "bytewriter.h"
#include "halftone/scrambler.h"

namespace dbwriter {
namespace {

// Serialises halftone tables either as containers that describe their own items or as flat runs of
// 16-bit words. ContainerBuilder gathers items in call order, and Build first fixes all offsets
// and then writes, leaving the builder unchanged. Nested containers are passed as finished bytes,
// so inner ones are built before outer ones. Scrambling comes last, on a complete container. The
// curve, dither and 256-entry tables are fitted to their fixed size, with zeros for missing values
// and surplus values dropped.
constexpr uint32_t kHeaderBytes = 16;
// An item is two 32-bit words: its descriptor, then either the value itself or the offset of its
// payload.
constexpr uint32_t kItemBytes = 8;
constexpr uint32_t kNameField = 16;
constexpr int32_t kCurveTop = 4080;

// Rounds up to the next multiple of `unit`: 13 with unit 4 gives 16, while 16 and 0 stay as they
// are.
size_t Padded(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

std::vector<uint8_t> Words16(const std::vector<uint16_t>& values) {
  ByteWriter out;
  for (const uint16_t v : values) out.U16(v);
  return out.Take();
}

std::vector<uint8_t> Words16(const std::vector<int16_t>& values) {
  ByteWriter out;
  for (const int16_t v : values) out.S16(v);
  return out.Take();
}

std::vector<int16_t> Table256(const std::vector<int16_t>& table) {
  std::vector<int16_t> out(256, 0);
  for (size_t i = 0; i < table.size() && i < out.size(); ++i) out[i] = table[i];
  return out;
}

}  // namespace

// Bit 30 holds the sign flag, bits 26-29 the element size less one, and bits 0-25 the count. The
// limits keep each part inside its own bits. For 256 signed 16-bit elements the result is
// 0x40000000 | 0x04000000 | 0x100 = 0x44000100.
uint32_t ArrayDescriptor(uint32_t size, bool isSigned, uint32_t count) {
  if (size < 1 || size > 16 || count > 0x03FFFFFFu) {
    throw std::invalid_argument("array element size must be 1-16 and count below 2^26");
  }
  return (isSigned ? 0x40000000u : 0u) | ((size - 1) << 26) | count;
}

ContainerBuilder::ContainerBuilder(const std::string& name) : name_(name) {
  // A name of exactly 16 characters is allowed and fills the whole field; its length is kept in
  // the name item's descriptor.
  if (name.size() > kNameField) throw std::invalid_argument("container name longer than 16");
}

// The value sits in the item table itself and needs no payload. Negative numbers keep their two's
// complement bits, so -1 is stored as 0xFFFFFFFF.
ContainerBuilder& ContainerBuilder::Int(int32_t value) {
  items_.push_back({kItemInt, static_cast<uint32_t>(value), {}, false});
  return *this;
}

// The nested bytes go in unchanged. Their offsets count from the nested container's own start, so
// they stay valid wherever Build places them.
ContainerBuilder& ContainerBuilder::Container(const std::vector<uint8_t>& nested) {
  items_.push_back({kItemContainer, 0, nested, true});
  return *this;
}

ContainerBuilder& ContainerBuilder::ArrayS16(const std::vector<int16_t>& values) {
  return Array(ArrayDescriptor(2, true, static_cast<uint32_t>(values.size())), Words16(values));
}

ContainerBuilder& ContainerBuilder::ArrayU16(const std::vector<uint16_t>& values) {
  return Array(ArrayDescriptor(2, false, static_cast<uint32_t>(values.size())), Words16(values));
}

ContainerBuilder& ContainerBuilder::ArrayU8(const std::vector<uint8_t>& values) {
  return Array(ArrayDescriptor(1, false, static_cast<uint32_t>(values.size())), values);
}

ContainerBuilder& ContainerBuilder::ArrayS8(const std::vector<int8_t>& values) {
  // Converting to unsigned bytes keeps the bit pattern: -1 becomes 0xFF.
  std::vector<uint8_t> bytes(values.begin(), values.end());
  return Array(ArrayDescriptor(1, true, static_cast<uint32_t>(values.size())), bytes);
}

ContainerBuilder& ContainerBuilder::ArrayS32(const std::vector<int32_t>& values) {
  ByteWriter out;
  for (const int32_t v : values) out.S32(v);
  return Array(ArrayDescriptor(4, true, static_cast<uint32_t>(values.size())), out.Take());
}

// The descriptor is not compared with `data`; the caller must make them agree. Build takes the
// space to reserve from the data's size alone.
ContainerBuilder& ContainerBuilder::Array(uint32_t descriptor, const std::vector<uint8_t>& data) {
  items_.push_back({descriptor, 0, data, true});
  return *this;
}

ContainerBuilder& ContainerBuilder::RawItem(uint32_t descriptor, uint32_t value) {
  items_.push_back({descriptor, value, {}, false});
  return *this;
}

std::vector<uint8_t> ContainerBuilder::Build() const {
  // The extra item is the name, which always comes first in the table. Five added items give 6 in
  // all, so the name field starts at 16 + 8 * 6 = 64 and the payloads at 80.
  const uint32_t itemCount = static_cast<uint32_t>(items_.size() + 1);
  const size_t nameAt = kHeaderBytes + kItemBytes * itemCount;
  size_t offset = nameAt + kNameField;
  std::vector<uint32_t> payloadAt;
  for (const Item& item : items_) {
    // Items without a payload get an entry too, so that payloadAt and items_ share one index; the
    // writing loop ignores those entries.
    payloadAt.push_back(static_cast<uint32_t>(offset));
    if (item.hasPayload) offset += Padded(item.payload.size(), 4);
  }
  const size_t total = Padded(offset, 8);

  ByteWriter out;
  out.U32(kContainerMagic);
  out.U32(static_cast<uint32_t>(total));
  out.U32(itemCount);
  // The flags word at byte 12, zero for a plain container. ScrambleContainer sets its bit here
  // later.
  out.U32(0);
  out.U32(kItemName + static_cast<uint32_t>(name_.size()));
  out.U32(static_cast<uint32_t>(nameAt));
  for (size_t i = 0; i < items_.size(); ++i) {
    out.U32(items_[i].descriptor);
    out.U32(items_[i].hasPayload ? payloadAt[i] : items_[i].value);
  }
  out.Text(name_, kNameField);
  for (const Item& item : items_) {
    if (!item.hasPayload) continue;
    out.Bytes(item.payload);
    // The padding must match the step used in the offset pass above, or later payloads would miss
    // their recorded offsets.
    out.Zeros(Padded(item.payload.size(), 4) - item.payload.size());
  }
  // Everything before this ends on a multiple of 4, so either 0 or 4 zero bytes are added to reach
  // the total stored in the header.
  out.Zeros(total - out.size());
  return out.Take();
}

std::vector<uint8_t> ContainerBuilder::BuildScrambled() const {
  std::vector<uint8_t> bytes = Build();
  ScrambleContainer(bytes);
  return bytes;
}

// Expects a plain container, since the flag is not tested first. The 16 header bytes stay
// unscrambled, which leaves the size and flags readable as they are.
void ScrambleContainer(std::vector<uint8_t>& container) {
  // The length test comes first because the subtraction would wrap around for fewer than 16 bytes.
  // A header with an empty body passes.
  if (container.size() < kHeaderBytes || (container.size() - kHeaderBytes) % 8 != 0) {
    throw std::invalid_argument("scrambled container body must be a multiple of 8 bytes");
  }
  dotrune::ScrambleBody(container.data() + kHeaderBytes,
                        static_cast<uint32_t>(container.size() - kHeaderBytes));
  // Reading the word back before setting the bit preserves any other flags.
  SetContainerWord(container, 12, ContainerWord(container, 12) | kContainerScrambled);
}

std::vector<uint8_t> ToneCurveContainer(int32_t component, const std::vector<uint16_t>& curve) {
  std::vector<uint16_t> points(256, 0);
  for (size_t i = 0; i < curve.size() && i < points.size(); ++i) points[i] = curve[i];
  return ContainerBuilder("HTTRC000")
      .Int(component)
      .Int(0)
      .Int(0)
      .Int(kCurveTop)
      .Array(ArrayDescriptor(2, true, 256), Words16(points))
      .Build();
}

std::vector<uint8_t> ToneCurveSet(const std::vector<std::vector<uint16_t>>& curves) {
  ContainerBuilder set("HTTCS000");
  set.Int(static_cast<int32_t>(curves.size()));
  for (size_t j = 0; j < curves.size(); ++j) {
    // The curve's place in the list becomes its component index, so the order of `curves` matters.
    set.Container(ToneCurveContainer(static_cast<int32_t>(j), curves[j]));
  }
  return set.Build();
}

std::vector<uint8_t> DitherMatrixContainer(int32_t width, int32_t height, int32_t planes,
                                           const std::vector<uint16_t>& thresholds,
                                           uint32_t encoding, int32_t rangeLow, int32_t rangeHigh) {
  ContainerBuilder matrix("HTDTM000");
  matrix.Int(width).Int(height).Int(planes).Int(static_cast<int32_t>(encoding));
  matrix.Int(rangeLow).Int(rangeHigh);
  const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (int32_t k = 0; k < planes; ++k) {
    std::vector<uint16_t> plane(cells, 0);
    // Plane k begins at k * cells in `thresholds`: for a 4 × 4 matrix, plane 1 takes entries 16 to
    // 31. If the list runs out, the remaining cells stay 0.
    for (size_t i = 0; i < cells && k * cells + i < thresholds.size(); ++i) {
      plane[i] = thresholds[k * cells + i];
    }
    matrix.Array(ArrayDescriptor(2, true, static_cast<uint32_t>(cells)), Words16(plane));
  }
  return matrix.Build();
}

// The noise array keeps the length it was given, so the caller has to supply noiseWidth ×
// noiseHeight values; only the threshold and zero-error tables are brought to 256 entries.
std::vector<uint8_t> DiffusionTableSet(const DiffusionTables& tables) {
  const std::vector<uint8_t> noise =
      ContainerBuilder("HTNOISE000")
          .Int(tables.noiseWidth)
          .Int(tables.noiseHeight)
          .Int(0)
          .Array(ArrayDescriptor(2, true, static_cast<uint32_t>(tables.noise.size())),
                 Words16(tables.noise))
          .Build();
  const std::vector<uint8_t> thresholds = ContainerBuilder("HTTHRESHOLD000")
                                              .Int(0)
                                              .ArrayS16(Table256(tables.thresholds[0]))
                                              .ArrayS16(Table256(tables.thresholds[1]))
                                              .Build();
  const std::vector<uint8_t> zeroError = ContainerBuilder("HTERRISZERO000")
                                             .Int(0)
                                             .ArrayS16(Table256(tables.zeroError[0]))
                                             .ArrayS16(Table256(tables.zeroError[1]))
                                             .Build();
  return ContainerBuilder("HTMDTBL000")
      .Container(noise)
      .Container(thresholds)
      .Container(zeroError)
      .Build();
}

// No count or header is written. Each curve takes exactly 512 bytes, so the number of curves
// follows from the total size: four curves make 2048 bytes.
std::vector<uint8_t> FlatToneCurves(const std::vector<std::vector<uint16_t>>& curves) {
  ByteWriter out;
  for (const auto& curve : curves) {
    for (size_t i = 0; i < 256; ++i) out.U16(i < curve.size() ? curve[i] : 0);
  }
  return out.Take();
}

std::vector<uint8_t> FlatDitherMatrix(int32_t width, int32_t height, int32_t planes,
                                      const std::vector<uint16_t>& thresholds) {
  ByteWriter out;
  out.U16(0);
  out.U16(static_cast<uint16_t>(width));
  out.U16(static_cast<uint16_t>(height));
  out.U16(static_cast<uint16_t>(planes));
  const size_t cells =
      static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(planes);
  // Runs over the cells of all planes at once, so a 16 × 16 matrix with 4 planes gives 8 + 2 *
  // 1024 = 2056 bytes.
  for (size_t i = 0; i < cells; ++i) out.U16(i < thresholds.size() ? thresholds[i] : 0);
  return out.Take();
}

std::vector<uint8_t> FlatDiffusionSet(const DiffusionTables& tables, uint16_t fourthWord) {
  ByteWriter out;
  out.U16(2);
  out.U16(static_cast<uint16_t>(tables.noiseWidth));
  out.U16(static_cast<uint16_t>(tables.noiseHeight));
  out.U16(fourthWord);
  const size_t cells =
      static_cast<size_t>(tables.noiseWidth) * static_cast<size_t>(tables.noiseHeight);
  // Unlike DiffusionTableSet, this fits the noise to width × height, because the tables behind it
  // have no offsets and are found by position alone.
  for (size_t i = 0; i < cells; ++i) out.S16(i < tables.noise.size() ? tables.noise[i] : 0);
  // Both arrays decay to pointers here, so no tables are copied. The four tables add 4 * 512 =
  // 2048 bytes.
  for (const auto* group : {tables.thresholds, tables.zeroError}) {
    for (int t = 0; t < 2; ++t) out.Bytes(Words16(Table256(group[t])));
  }
  return out.Take();
}

uint32_t ContainerWord(const std::vector<uint8_t>& bytes, size_t offset) {
  return ReadU32(bytes, offset);
}

// The lowest byte goes first, so 0x50178516 is stored as 16 85 17 50. Writing past the end throws
// std::out_of_range through at().
void SetContainerWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace dbwriter
