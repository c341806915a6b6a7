// Halftone table containers as trees of items: the canonical encoder used by
// the database tool and the decoder that its dump and check verbs share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace paramdb {

inline constexpr uint32_t kContainerMagic = 0x50178516;
inline constexpr uint32_t kScrambledFlag = 0x80000000u;
inline constexpr uint32_t kContainerHeaderBytes = 16;
inline constexpr uint32_t kNameFieldBytes = 16;

struct Container;

struct ContainerItem {
  enum class Kind { kName, kInt, kArray, kContainer };
  Kind kind = Kind::kInt;
  std::string name;                      // kName: at most 16 characters
  uint32_t value = 0;                    // kInt
  uint32_t elementSize = 2;              // kArray: 1, 2 or 4 bytes
  bool flag30 = true;                    // kArray: descriptor bit 30 ("signed" arrays)
  std::vector<int64_t> elements;         // kArray
  std::shared_ptr<Container> container;  // kContainer

  static ContainerItem Name(std::string text);
  static ContainerItem Int(uint32_t v);
  static ContainerItem Array(uint32_t elementSize, bool flag30, std::vector<int64_t> elements);
  static ContainerItem Nested(Container c);
};

struct Container {
  std::vector<ContainerItem> items;
  // Zero bytes after the payload, before the container is rounded up to a
  // multiple of 8 bytes.
  uint32_t padding = 0;
  bool scrambled = false;
};

// Descriptor of an array item.
uint32_t ArrayDescriptor(uint32_t elementSize, bool flag30, uint32_t count);

// Scrambles or restores one container in place (header included); the
// scrambled flag is set or cleared by the routine.
using ContainerScrambler = std::function<void(uint8_t* container, uint32_t size)>;

// Canonical layout (the fixture writer's): header, items, then each item's
// payload in item order (name fields, nested containers, array data), each
// piece rounded up to 4 bytes, then the padding, the whole rounded up to a
// multiple of 8 bytes. Containers
// marked scrambled are scrambled inside out with `scramble`. Throws
// std::invalid_argument on an item that cannot be encoded (long name, element
// out of range, count too large) or a scrambled container without `scramble`.
std::vector<uint8_t> EncodeContainer(const Container& c, const ContainerScrambler& scramble = {});
// Size EncodeContainer gives.
uint32_t EncodedSize(const Container& c);

// Structural decoding of `size` bytes at `data`, which may be restored in
// place (scrambled containers, outer before inner, through `unscramble`).
// Checks every offset and count against `size`; throws std::runtime_error
// whose text starts with the byte offset of the fault (from `baseOffset`).
Container DecodeContainer(uint8_t* data, uint64_t size, uint64_t baseOffset = 0,
                          const ContainerScrambler& unscramble = {});

}  // namespace paramdb
