// Splits one fuzz input into values: numbers are taken from the end, so the
// front of the input stays one contiguous payload (a database file or a
// table) that seeds can hold unchanged. Running out yields zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzing {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t U8() {
    if (size_ == 0) return 0;
    --size_;
    return data_[size_];
  }
  uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) | static_cast<uint32_t>(U16()) << 16; }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  int32_t S32() { return static_cast<int32_t>(U32()); }
  bool Bool() { return (U8() & 1) != 0; }
  // A value in [low, high] (inclusive); high >= low.
  uint32_t Range(uint32_t low, uint32_t high) {
    const uint64_t span = static_cast<uint64_t>(high) - low + 1;
    return static_cast<uint32_t>(low + U32() % span);
  }
  // One element of a non-empty array.
  template <typename T, size_t N>
  const T& Pick(const T (&options)[N]) {
    return options[Range(0, static_cast<uint32_t>(N - 1))];
  }
  // Copies up to `count` bytes from the end into `out`, zero-filling the rest.
  void Bytes(void* out, size_t count) {
    auto* p = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < count; ++i) p[i] = U8();
  }

  // Whatever the numbers left: the payload at the front.
  const uint8_t* rest() const { return data_; }
  size_t restSize() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace fuzzing
