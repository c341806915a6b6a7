// Writer of halftone tables (database key 20): table containers, plain or
// scrambled, the standard containers the methods read, and the three flat
// forms older databases store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dbwriter {

inline constexpr uint32_t kContainerMagic = 0x50178516u;
inline constexpr uint32_t kContainerScrambled = 0x80000000u;
inline constexpr uint32_t kItemName = 0x9A000000u;
inline constexpr uint32_t kItemInt = 0xF8000000u;
inline constexpr uint32_t kItemContainer = 0xDC000000u;

// Descriptor of an array of `count` elements of `size` bytes.
uint32_t ArrayDescriptor(uint32_t size, bool isSigned, uint32_t count);

// Builds one container: header, item table, the 16-byte name field, then the
// payload of each item in item order, each piece padded to 4 bytes and the
// whole to a multiple of 8 (so the body can be scrambled). The containers of
// the library's flat-form conversions come out with the same layout.
class ContainerBuilder {
 public:
  explicit ContainerBuilder(const std::string& name);

  ContainerBuilder& Int(int32_t value);
  // A nested container, given as the bytes of a built one (possibly scrambled).
  ContainerBuilder& Container(const std::vector<uint8_t>& nested);
  ContainerBuilder& ArrayS16(const std::vector<int16_t>& values);   // 0x44000000 | n
  ContainerBuilder& ArrayU16(const std::vector<uint16_t>& values);  // 0x04000000 | n
  ContainerBuilder& ArrayU8(const std::vector<uint8_t>& values);    // n
  ContainerBuilder& ArrayS8(const std::vector<int8_t>& values);     // 0x40000000 | n
  ContainerBuilder& ArrayS32(const std::vector<int32_t>& values);   // 0x4C000000 | n
  // Any array: `data` holds the little-endian elements.
  ContainerBuilder& Array(uint32_t descriptor, const std::vector<uint8_t>& data);
  // An item written as given, value included (for broken fixtures).
  ContainerBuilder& RawItem(uint32_t descriptor, uint32_t value);

  std::vector<uint8_t> Build() const;
  // Build() with the body scrambled and bit 31 of containerFlags set.
  std::vector<uint8_t> BuildScrambled() const;

 private:
  struct Item {
    uint32_t descriptor;
    uint32_t value;  // ints and raw items
    std::vector<uint8_t> payload;
    bool hasPayload;
  };
  std::string name_;
  std::vector<Item> items_;
};

// Scrambles the body of a built container in place and sets bit 31 of its
// flags; throws std::invalid_argument when the body length is not a
// multiple of 8.
void ScrambleContainer(std::vector<uint8_t>& container);

// Standard containers.
// "HTTRC000": component index, 0, 0, 4080, 256 entries.
std::vector<uint8_t> ToneCurveContainer(int32_t component, const std::vector<uint16_t>& curve);
// "HTTCS000" with one "HTTRC000" per curve, curve j for component j.
std::vector<uint8_t> ToneCurveSet(const std::vector<std::vector<uint16_t>>& curves);
// "HTDTM000": width, height, planes, encoding, rangeLow, rangeHigh, then
// `planes` arrays of width × height entries taken from `thresholds` in order.
std::vector<uint8_t> DitherMatrixContainer(int32_t width, int32_t height, int32_t planes,
                                           const std::vector<uint16_t>& thresholds,
                                           uint32_t encoding = 0, int32_t rangeLow = 0,
                                           int32_t rangeHigh = 4080);
// "HTMDTBL000" with "HTNOISE000", "HTTHRESHOLD000" and "HTERRISZERO000".
struct DiffusionTables {
  int32_t noiseWidth = 0;
  int32_t noiseHeight = 0;
  std::vector<int16_t> noise;          // noiseWidth × noiseHeight
  std::vector<int16_t> thresholds[2];  // 256 each
  std::vector<int16_t> zeroError[2];   // 256 each
};
std::vector<uint8_t> DiffusionTableSet(const DiffusionTables& tables);

// Flat forms.
// n curves of 256 little-endian 16-bit entries, back to back.
std::vector<uint8_t> FlatToneCurves(const std::vector<std::vector<uint16_t>>& curves);
// {0, width, height, planes}, then the thresholds plane after plane.
std::vector<uint8_t> FlatDitherMatrix(int32_t width, int32_t height, int32_t planes,
                                      const std::vector<uint16_t>& thresholds);
// {2, noiseWidth, noiseHeight, fourthWord}, noise, two threshold tables, two
// zero-error tables.
std::vector<uint8_t> FlatDiffusionSet(const DiffusionTables& tables, uint16_t fourthWord = 1);

// Little-endian words of a built container, for tests that edit fixtures.
uint32_t ContainerWord(const std::vector<uint8_t>& bytes, size_t offset);
void SetContainerWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

}  // namespace dbwriter
