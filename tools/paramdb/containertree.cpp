// Canonical encoder and checked decoder of halftone table containers.
#include "containertree.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "bytewriter.h"
#include "commandline.h"

namespace paramdb {
namespace {

// The low 24 bits below this top byte hold the name's length.
constexpr uint32_t kNameTop = 0x9A000000u;
constexpr uint32_t kIntDescriptor = 0xF8000000u;
constexpr uint32_t kContainerDescriptor = 0xDC000000u;
constexpr uint32_t kMaxArrayCount = 0x03FFFFFFu;

// Rounds up to a multiple of unit: 10 bytes in units of 4 give 13 / 4 * 4 = 12, while 12 stays 12.
uint64_t Padded(uint64_t size, uint64_t unit) { return (size + unit - 1) / unit * unit; }

// Every payload piece takes a multiple of 4 bytes, as the fixture writer
// lays them out.
uint32_t PayloadBytes(const ContainerItem& item) {
  // An int has no payload because its value sits in the item table itself. A nested container
  // counts with its full encoded size, found by recursion.
  switch (item.kind) {
    case ContainerItem::Kind::kName:
      return kNameFieldBytes;
    case ContainerItem::Kind::kInt:
      return 0;
    case ContainerItem::Kind::kArray:
      return static_cast<uint32_t>(Padded(item.elements.size() * item.elementSize, 4));
    case ContainerItem::Kind::kContainer:
      return EncodedSize(*item.container);
  }
  return 0;
}

// The sum runs in 64 bits so that the 2 GiB limit is tested before the result is narrowed.
// Rounding up to 8 afterwards still fits 32 bits.
uint32_t UnpaddedSize(const Container& c) {
  uint64_t size = kContainerHeaderBytes + 8ull * c.items.size();
  for (const auto& item : c.items) size += PayloadBytes(item);
  size += c.padding;
  if (size > 0x7FFFFFFFull) throw std::invalid_argument("container larger than 2 GiB");
  return static_cast<uint32_t>(size);
}

// With flag30 set the range covers both the signed and the unsigned reading of the bytes. For one
// byte, 200 and -56 are both accepted and both written as 0xC8; decoding gives -56 for either, so
// the value may change over a round trip while the bytes do not.
void CheckElement(const ContainerItem& item, int64_t v) {
  int64_t lo = 0;
  int64_t hi = 0;
  if (item.elementSize == 1) {
    lo = item.flag30 ? -128 : 0;
    hi = 255;
  } else if (item.elementSize == 2) {
    lo = item.flag30 ? -32768 : 0;
    hi = 65535;
  } else {
    lo = item.flag30 ? INT32_MIN : 0;
    hi = UINT32_MAX;
  }
  if (v < lo || v > hi) {
    throw std::invalid_argument("array element " + std::to_string(v) + " does not fit " +
                                cli::Counted(item.elementSize, "byte"));
  }
}

// Little-endian, put together byte by byte, so data needs no alignment and the host's byte order
// does not matter.
uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

[[noreturn]] void Fail(uint64_t offset, const std::string& what) {
  throw std::runtime_error("offset " + std::to_string(offset) + ": " + what);
}

}  // namespace

ContainerItem ContainerItem::Name(std::string text) {
  ContainerItem item;
  item.kind = Kind::kName;
  item.name = std::move(text);
  return item;
}
ContainerItem ContainerItem::Int(uint32_t v) {
  ContainerItem item;
  item.kind = Kind::kInt;
  item.value = v;
  return item;
}
ContainerItem ContainerItem::Array(uint32_t elementSize, bool flag30,
                                   std::vector<int64_t> elements) {
  ContainerItem item;
  item.kind = Kind::kArray;
  item.elementSize = elementSize;
  item.flag30 = flag30;
  item.elements = std::move(elements);
  return item;
}
ContainerItem ContainerItem::Nested(Container c) {
  ContainerItem item;
  item.kind = Kind::kContainer;
  // Copies of the item share this container through the pointer: a change made through one copy
  // shows in the others.
  item.container = std::make_shared<Container>(std::move(c));
  return item;
}

// Bit 30 is the flag, bits 26 to 29 the element size less one, the low 26 bits the count. 256
// signed 2-byte elements give 0x40000000 | 0x04000000 | 0x100 = 0x44000100. The count is not
// masked, so the caller must have checked it against kMaxArrayCount.
uint32_t ArrayDescriptor(uint32_t elementSize, bool flag30, uint32_t count) {
  return (flag30 ? 0x40000000u : 0u) | (elementSize - 1) << 26 | count;
}

// The whole container is a multiple of 8 bytes, so that any body can be
// scrambled.
uint32_t EncodedSize(const Container& c) {
  // One array of five 2-byte elements takes 16 + 8 + 12 = 36 bytes, rounded up to 40.
  return static_cast<uint32_t>(Padded(UnpaddedSize(c), 8));
}

// Two passes over the items: the first writes the item table with offsets computed ahead, the
// second writes the payloads those offsets point to. Both must go in the same order and use the
// sizes PayloadBytes gives, or the offsets miss their data.
std::vector<uint8_t> EncodeContainer(const Container& c, const ContainerScrambler& scramble) {
  const uint32_t total = EncodedSize(c);
  dbwriter::ByteWriter out;
  out.U32(kContainerMagic);
  out.U32(total);
  out.U32(static_cast<uint32_t>(c.items.size()));
  // The flags word starts as 0; setting the scrambled flag is left to the scrambler.
  out.U32(0);
  // Offsets count from this container's own start, so a nested container can be encoded by itself
  // and copied in unchanged.
  uint32_t offset = kContainerHeaderBytes + 8 * static_cast<uint32_t>(c.items.size());
  for (const auto& item : c.items) {
    switch (item.kind) {
      case ContainerItem::Kind::kName:
        if (item.name.size() > kNameFieldBytes) {
          throw std::invalid_argument("name \"" + item.name + "\" longer than 16 characters");
        }
        // The length goes into the descriptor though the field is 16 bytes wide in any case: "abc"
        // gives 0x9A000003.
        out.U32(kNameTop + static_cast<uint32_t>(item.name.size()));
        out.U32(offset);
        break;
      case ContainerItem::Kind::kInt:
        out.U32(kIntDescriptor);
        out.U32(item.value);
        break;
      case ContainerItem::Kind::kArray:
        // Has to come before the payload pass, where CheckElement would take any other size for 4
        // bytes.
        if (item.elementSize != 1 && item.elementSize != 2 && item.elementSize != 4) {
          throw std::invalid_argument("array element size must be 1, 2 or 4");
        }
        if (item.elements.size() > kMaxArrayCount) throw std::invalid_argument("array too long");
        out.U32(ArrayDescriptor(item.elementSize, item.flag30,
                                static_cast<uint32_t>(item.elements.size())));
        out.U32(offset);
        break;
      case ContainerItem::Kind::kContainer:
        out.U32(kContainerDescriptor);
        out.U32(offset);
        break;
    }
    offset += PayloadBytes(item);
  }
  for (const auto& item : c.items) {
    switch (item.kind) {
      case ContainerItem::Kind::kName:
        out.Text(item.name, kNameFieldBytes);
        break;
      case ContainerItem::Kind::kInt:
        break;
      case ContainerItem::Kind::kArray:
        for (const int64_t v : item.elements) {
          CheckElement(item, v);
          // The conversion keeps the low bytes of a negative value: -1 becomes FF FF in a 2-byte
          // array.
          const auto u = static_cast<uint32_t>(v);
          if (item.elementSize == 1) out.U8(static_cast<uint8_t>(u));
          if (item.elementSize == 2) out.U16(static_cast<uint16_t>(u));
          if (item.elementSize == 4) out.U32(u);
        }
        out.Zeros(PayloadBytes(item) - item.elements.size() * item.elementSize);
        break;
      case ContainerItem::Kind::kContainer:
        // The nested bytes come back already scrambled, and the outer container is scrambled over
        // them further down; the decoder therefore has to restore the outer one first.
        out.Bytes(EncodeContainer(*item.container, scramble));
        break;
    }
  }
  // Covers both c.padding and the rounding up to 8 bytes.
  out.Zeros(total - out.size());
  std::vector<uint8_t> bytes = out.Take();
  if (c.scrambled) {
    if (!scramble) throw std::invalid_argument("no scrambler for a scrambled container");
    scramble(bytes.data(), total);
  }
  return bytes;
}

namespace {

// Nesting as deep as the library accepts; deeper trees are refused rather
// than followed down the stack.
constexpr int kMaxDepth = 16;

// size is the room left in the enclosing container, which may exceed this container's own total.
// baseOffset serves only the error texts; offsets stored in the data are relative to data.
Container DecodeAt(uint8_t* data, uint64_t size, uint64_t baseOffset,
                   const ContainerScrambler& unscramble, int depth) {
  if (depth > kMaxDepth) Fail(baseOffset, "containers nested deeper than 16");
  if (size < kContainerHeaderBytes) Fail(baseOffset, "container shorter than its header");
  if (Load32(data) != kContainerMagic) Fail(baseOffset, "no container magic");
  // Held in 64 bits so that 8 * count and start + length below cannot wrap around.
  const uint64_t total = Load32(data + 4);
  const uint64_t count = Load32(data + 8);
  const uint32_t flags = Load32(data + 12);
  if (total < kContainerHeaderBytes || total > size) {
    Fail(baseOffset + 4, "container size " + std::to_string(total) + " outside the " +
                             std::to_string(size) + " bytes available");
  }
  Container c;
  // The body must be restored before the item table is read, because the table lies inside it.
  if (flags & kScrambledFlag) {
    if ((total - kContainerHeaderBytes) % 8 != 0) {
      Fail(baseOffset + 4, "scrambled body not a multiple of 8 bytes");
    }
    if (!unscramble) Fail(baseOffset + 12, "scrambled container and no scrambler");
    unscramble(data, static_cast<uint32_t>(total));
    c.scrambled = true;
  } else if (flags != 0) {
    Fail(baseOffset + 12, "unknown container flags");
  }
  // Bounds the table once, so the loop can load both words of an item without further tests.
  if (kContainerHeaderBytes + 8 * count > total) Fail(baseOffset + 8, "items beyond the container");
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = kContainerHeaderBytes + 8 * i;
    const uint32_t descriptor = Load32(data + at);
    const uint32_t value = Load32(data + at + 4);
    const uint32_t top = descriptor & 0xFF000000u;
    ContainerItem item;
    uint64_t start = value;
    uint64_t length = 0;
    if (top == kNameTop) {
      const uint32_t n = descriptor & 0x00FFFFFFu;
      if (n > kNameFieldBytes) Fail(baseOffset + at, "name length above 16");
      length = kNameFieldBytes;
      if (start + length > total) Fail(baseOffset + at + 4, "name field outside the container");
      item.kind = ContainerItem::Kind::kName;
      item.name.assign(reinterpret_cast<const char*>(data + start), n);
    } else if (top == kIntDescriptor) {
      // Only the top byte was compared; stray low bits are dropped here and show up when the tree
      // is encoded again.
      item.kind = ContainerItem::Kind::kInt;
      item.value = value;
    } else if (top == kContainerDescriptor) {
      if (start + kContainerHeaderBytes > total)
        Fail(baseOffset + at + 4, "nested container outside");
      // A nested container starts after the item table (so never at its own start).
      if (start < kContainerHeaderBytes + 8 * count) {
        Fail(baseOffset + at + 4, "nested container overlaps the item table");
      }
      item.kind = ContainerItem::Kind::kContainer;
      // total - start keeps the nested container inside this one, and baseOffset + start keeps
      // reported offsets counted from the outermost start.
      item.container = std::make_shared<Container>(
          DecodeAt(data + start, total - start, baseOffset + start, unscramble, depth + 1));
    } else if ((descriptor & 0x80000000u) == 0 && descriptor != 0) {
      item.kind = ContainerItem::Kind::kArray;
      item.flag30 = (descriptor & 0x40000000u) != 0;
      // For 0x44000100 the shift gives 17, the mask leaves 1, and the size is 2; the low 26 bits
      // give 256 elements.
      item.elementSize = ((descriptor >> 26) & 0xF) + 1;
      const uint32_t n = descriptor & 0x03FFFFFFu;
      if (item.elementSize != 1 && item.elementSize != 2 && item.elementSize != 4) {
        Fail(baseOffset + at, "array element size " + std::to_string(item.elementSize));
      }
      length = static_cast<uint64_t>(n) * item.elementSize;
      // Tested before reserve, so the memory asked for is bounded by the data present.
      if (start + length > total) Fail(baseOffset + at + 4, "array data outside the container");
      item.elements.reserve(n);
      for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* p = data + start + static_cast<uint64_t>(k) * item.elementSize;
        int64_t v = 0;
        // The byte 0xFF reads as -1 in a flag30 array and as 255 otherwise.
        if (item.elementSize == 1) v = item.flag30 ? static_cast<int8_t>(p[0]) : p[0];
        if (item.elementSize == 2) {
          const auto u = static_cast<uint16_t>(p[0] | p[1] << 8);
          v = item.flag30 ? static_cast<int16_t>(u) : u;
        }
        if (item.elementSize == 4) {
          const uint32_t u = Load32(p);
          v = item.flag30 ? static_cast<int32_t>(u) : u;
        }
        item.elements.push_back(v);
      }
    } else {
      Fail(
          baseOffset + at, "invalid item descriptor 0x" + [descriptor] {
            char text[16];
            std::snprintf(text, sizeof text, "%08X", descriptor);
            return std::string(text);
          }());
    }
    c.items.push_back(std::move(item));
  }
  // Zero bytes beyond the canonical layout are kept as padding; anything else
  // that differs is found when the caller encodes the tree again.
  c.padding = 0;
  // Measured with padding 0. If the items need 36 bytes, canonical is 40; a total of 48 gives
  // padding 8, and encoding again yields 36 + 8 = 44, rounded to 48.
  const uint64_t canonical = EncodedSize(c);
  if (total > canonical) c.padding = static_cast<uint32_t>(total - canonical);
  return c;
}

}  // namespace

Container DecodeContainer(uint8_t* data, uint64_t size, uint64_t baseOffset,
                          const ContainerScrambler& unscramble) {
  return DecodeAt(data, size, baseOffset, unscramble, 0);
}

}  // namespace paramdb
