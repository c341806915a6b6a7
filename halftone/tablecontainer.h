// TableContainer: the self-describing tree of named items that holds every
// halftone table, its validation (bounds, nesting, scrambled bodies) and the
// read access the methods use on a validated container.
#pragma once

#include <cstdint>

#include "common/status.h"

namespace dotrune {

// Header words, little-endian: magic, totalSize, itemCount, containerFlags.
inline constexpr uint32_t CONTAINER_MAGIC = 0x50178516u;
inline constexpr uint32_t CONTAINER_SCRAMBLED = 0x80000000u;
inline constexpr uint32_t kContainerHeaderBytes = 16;
inline constexpr uint32_t kItemBytes = 8;
inline constexpr uint32_t kNameFieldBytes = 16;

// Item descriptors: the first three kinds are told by the top byte alone.
inline constexpr uint32_t ITEM_NAME = 0x9A000000u;  // + name length
inline constexpr uint32_t ITEM_INT = 0xF8000000u;
inline constexpr uint32_t ITEM_CONTAINER = 0xDC000000u;
// Arrays: top bit clear, bit 30 = signed elements, bits 26-29 = size - 1,
// bits 0-25 = element count.
inline constexpr uint32_t ARRAY_SIGNED = 0x40000000u;
inline constexpr uint32_t ARRAY_SIZE_SHIFT = 26;
inline constexpr uint32_t ARRAY_COUNT_MASK = 0x03FFFFFFu;
// 256 signed 16-bit entries, the descriptor of tone curves and 256-entry tables.
inline constexpr uint32_t ARRAY_S16_256 = 0x44000100u;

// Deepest nesting a container may have; deeper trees are refused.
inline constexpr int32_t kMaxContainerDepth = 16;

enum class ItemKind : int32_t { kInvalid, kName, kInt, kContainer, kArray };

[[nodiscard]] ItemKind KindOfDescriptor(uint32_t descriptor);
// Descriptor of an array of `count` elements of `size` bytes (1-16).
[[nodiscard]] constexpr uint32_t ArrayDescriptor(uint32_t size, bool isSigned, uint32_t count) {
  return (isSigned ? ARRAY_SIGNED : 0u) | ((size - 1u) << ARRAY_SIZE_SHIFT) |
         (count & ARRAY_COUNT_MASK);
}

// One item of a container, resolved to addresses inside it.
struct TableItem {
  ItemKind kind;
  uint32_t descriptor;
  uint32_t value;         // int value, or the offset of the item's data
  const uint8_t* data;    // name field, nested container or array data; null for ints
  uint32_t elementSize;   // arrays: bytes per element
  uint32_t elementCount;  // arrays: number of elements
  bool isSigned;          // arrays: bit 30 of the descriptor
};

// Header fields of a container at `container` (at least 16 readable bytes).
[[nodiscard]] uint32_t ContainerMagic(const uint8_t* container);
[[nodiscard]] uint32_t ContainerTotalSize(const uint8_t* container);
[[nodiscard]] uint32_t ContainerItemCount(const uint8_t* container);
[[nodiscard]] uint32_t ContainerFlags(const uint8_t* container);

// Checks a container of which `available` bytes are readable and writable,
// restoring scrambled bodies (its own and nested ones) in place and then
// checking the restored tree once more as it stands:
// ERR_INVALID for a bad magic, a totalSize below 16 or above `available`, an
// item table that does not fit, a bad descriptor, an item whose name field,
// nested container or array data lies outside its container, a nesting
// deeper than kMaxContainerDepth or a scrambled body of a bad length.
[[nodiscard]] common::Status ValidateContainer(uint8_t* container, uint64_t available);
// Restores the scrambled body of one container (bit 31 of its flags set) and
// clears the bit; ERR_INVALID when the body length is not a multiple of 8 or
// the container's totalSize exceeds `available`.
[[nodiscard]] common::Status UnscrambleContainer(uint8_t* container, uint64_t available);

// Read access to a validated container. Every word and array element stays
// little-endian in memory on every host: read elements through the helpers
// below, never through host-order pointers. Each returns false (or null) when the
// item does not exist or is not of the kind asked for.
[[nodiscard]] bool ReadItem(const uint8_t* container, uint32_t index, TableItem* item);
// Item `index` is a name item whose field holds `name` (compared up to the NUL).
[[nodiscard]] bool ItemIsName(const uint8_t* container, uint32_t index, const char* name);
[[nodiscard]] bool ItemInt(const uint8_t* container, uint32_t index, int32_t* value);
// Item `index` is an integer item holding `expected`.
[[nodiscard]] bool IntItemIs(const uint8_t* container, uint32_t index, int32_t expected);
// Item `index` is an array item with exactly this descriptor (element type and count).
[[nodiscard]] bool ArrayItem(const uint8_t* container, uint32_t index, uint32_t descriptor,
                             TableItem* item);
[[nodiscard]] const uint8_t* ItemContainer(const uint8_t* container, uint32_t index);
// A container whose magic is right and whose item 0 names it `name`.
[[nodiscard]] bool ContainerIsNamed(const uint8_t* container, const char* name);

// Element i of a resolved array item, read little-endian; the caller keeps
// i below elementCount.
[[nodiscard]] int32_t ArrayElementS16(const TableItem& item, uint32_t i);
[[nodiscard]] uint32_t ArrayElementU16(const TableItem& item, uint32_t i);
[[nodiscard]] uint32_t ArrayElementU8(const TableItem& item, uint32_t i);
[[nodiscard]] int32_t ArrayElementS32(const TableItem& item, uint32_t i);
// Copies `count` (at most elementCount) 2-byte elements into host order.
void CopyArray16(const TableItem& item, int16_t* destination, uint32_t count);

}  // namespace dotrune
