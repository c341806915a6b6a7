// Little-endian byte buffer used to assemble database entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dbwriter {

// Appends values to a growing byte vector, low byte first whatever the host's byte order: U32 is
// built from U16 and U16 from U8, so U32(0x12345678) adds 78 56 34 12. PatchU32 overwrites four
// bytes already written, for a value known only later.
class ByteWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void S16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void S32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  void Bytes(const std::vector<uint8_t>& data) { Bytes(data.data(), data.size()); }
  // A fixed-size text field, zero padded; longer text is cut to the field.
  void Text(const std::string& text, size_t field) {
    for (size_t i = 0; i < field; ++i) U8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
  }
  void Zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
  // at() throws when the four bytes are not all there yet, so the space must be appended first.
  void PatchU32(size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
  }

  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Moves the buffer out, so read size() and bytes() before this call, not after.
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

inline uint32_t ReadU32(const std::vector<uint8_t>& b, size_t offset) {
  // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of int.
  return static_cast<uint32_t>(b.at(offset)) | static_cast<uint32_t>(b.at(offset + 1)) << 8 |
         static_cast<uint32_t>(b.at(offset + 2)) << 16 |
         static_cast<uint32_t>(b.at(offset + 3)) << 24;
}
inline uint16_t ReadU16(const std::vector<uint8_t>& b, size_t offset) {
  return static_cast<uint16_t>(b.at(offset) | b.at(offset + 1) << 8);
}

}  // namespace dbwriter
