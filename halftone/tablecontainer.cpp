// Validation of table containers loaded from the database, and the item
// reader the methods use afterwards.
#include "halftone/tablecontainer.h"

#include "common/byteorder.h"
#include "halftone/scrambler.h"

namespace dotrune {
namespace {

using common::ERR_INVALID;
using common::kOk;
using common::LoadLE16;
using common::LoadLE32;
using common::Status;

// The top byte alone separates names, integers and nested containers; any other value is examined
// as an array descriptor.
constexpr uint32_t kTopByteMask = 0xFF000000u;
constexpr uint32_t kArrayTopBit = 0x80000000u;

// The four-bit field stores the size less one, so 0 means one byte, 1 means two and 15 means
// sixteen.
uint32_t ArrayElementSize(uint32_t descriptor) {
  return ((descriptor >> ARRAY_SIZE_SHIFT) & 0xFu) + 1u;
}

// One instance is passed down the whole recursion, so nested containers draw on a common budget
// instead of starting their own.
struct Validation {
  int64_t itemBudget;  // bounds the work on containers that share nested ones
  bool restoring;      // first pass: unscramble; second pass: only check
};

// Checks run from the outside in: the header must fit before its fields are read, and the item
// table must fit before its entries are. Item offsets count from the start of their own container,
// so a nested one is checked against the bytes left in its parent.
Status ValidateAt(uint8_t* c, uint64_t available, int32_t depth, Validation* run) {
  if (depth > kMaxContainerDepth) return ERR_INVALID;
  if (available < kContainerHeaderBytes) return ERR_INVALID;
  if (ContainerMagic(c) != CONTAINER_MAGIC) return ERR_INVALID;
  const uint64_t total = ContainerTotalSize(c);
  const uint64_t count = ContainerItemCount(c);
  if (total < kContainerHeaderBytes || total > available) return ERR_INVALID;
  // The count was widened to 64 bits, so the multiplication cannot wrap and let an oversized table
  // through.
  if (kContainerHeaderBytes + kItemBytes * count > total) return ERR_INVALID;
  // The items are charged before any is visited, so a container that exceeds the budget is refused
  // without walking it.
  run->itemBudget -= static_cast<int64_t>(count);
  if (run->itemBudget < 0) return ERR_INVALID;
  if ((ContainerFlags(c) & CONTAINER_SCRAMBLED) != 0) {
    // The first pass clears this flag wherever it unscrambles, so a flag found set in the second
    // pass means later writes changed the header.
    if (!run->restoring) return ERR_INVALID;
    // The item table belongs to the scrambled body, so it must be restored before the loop reads
    // its entries.
    RETURN_IF_ERROR(UnscrambleContainer(c, available));
  }
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* entry = c + kContainerHeaderBytes + kItemBytes * i;
    const uint32_t descriptor = LoadLE32(entry);
    const uint64_t value = LoadLE32(entry + 4);
    switch (KindOfDescriptor(descriptor)) {
      case ItemKind::kInt:
        break;
      case ItemKind::kName:
        // The whole field must fit even for a short name, because ItemIsName may read up to its
        // last byte.
        if (value < kContainerHeaderBytes || value + kNameFieldBytes > total) return ERR_INVALID;
        break;
      case ItemKind::kContainer:
        // Only room for a header is required here; the recursive call reads the nested size and
        // tests it against the remaining bytes.
        if (value < kContainerHeaderBytes || value + kContainerHeaderBytes > total) {
          return ERR_INVALID;
        }
        if (ValidateAt(c + value, total - value, depth + 1, run) != kOk) return ERR_INVALID;
        break;
      case ItemKind::kArray: {
        const uint64_t bytes =
            static_cast<uint64_t>(descriptor & ARRAY_COUNT_MASK) * ArrayElementSize(descriptor);
        // Elements stay little-endian in memory on every host; readers load
        // them with explicit little-endian loads.
        if (value < kContainerHeaderBytes || value + bytes > total) return ERR_INVALID;
        break;
      }
      case ItemKind::kInvalid:
        return ERR_INVALID;
    }
  }
  return kOk;
}

}  // namespace

// The three tagged kinds are matched first, since the array test would otherwise judge them by
// their top bit. What remains is an array unless it is zero or has that bit set.
ItemKind KindOfDescriptor(uint32_t descriptor) {
  switch (descriptor & kTopByteMask) {
    case ITEM_NAME:
      return ItemKind::kName;
    case ITEM_INT:
      return ItemKind::kInt;
    case ITEM_CONTAINER:
      return ItemKind::kContainer;
    default:
      break;
  }
  if (descriptor == 0 || (descriptor & kArrayTopBit) != 0) return ItemKind::kInvalid;
  return ItemKind::kArray;
}

uint32_t ContainerMagic(const uint8_t* container) { return LoadLE32(container); }
uint32_t ContainerTotalSize(const uint8_t* container) { return LoadLE32(container + 4); }
uint32_t ContainerItemCount(const uint8_t* container) { return LoadLE32(container + 8); }
uint32_t ContainerFlags(const uint8_t* container) { return LoadLE32(container + 12); }

// This works in place, and a failure can leave the buffer partly restored. The item readers below
// do not check offsets themselves, so they depend on a successful run of this function.
Status ValidateContainer(uint8_t* container, uint64_t available) {
  if (container == nullptr) return ERR_INVALID;
  // A tree without shared sub-containers visits each item slot once, and
  // item slots cannot outnumber the bytes / 8 of the whole entry.
  const int64_t budget = static_cast<int64_t>(available / kItemBytes) + 1;
  // Each pass gets the full budget, because both walk the tree from the root.
  Validation restore{budget, true};
  RETURN_IF_ERROR(ValidateAt(container, available, 0, &restore));
  // Restoring one body may rewrite bytes of a part already checked (bodies
  // can overlap in a crafted entry), so the restored tree is checked again
  // as it now stands, without changing it.
  Validation check{budget, false};
  return ValidateAt(container, available, 0, &check);
}

Status UnscrambleContainer(uint8_t* container, uint64_t available) {
  if (container == nullptr || available < kContainerHeaderBytes) return ERR_INVALID;
  const uint64_t total = ContainerTotalSize(container);
  if (total < kContainerHeaderBytes || total > available) return ERR_INVALID;
  const uint64_t length = total - kContainerHeaderBytes;
  // The scrambler silently skips lengths that are not multiples of 8, so they are refused here. An
  // empty body passes and is left alone.
  if (length % 8 != 0) return ERR_INVALID;
  UnscrambleBody(container + kContainerHeaderBytes, static_cast<uint32_t>(length));
  // The header stays outside the scrambled range. Clearing the flag keeps a later pass from
  // running the restored body through the keystream again.
  common::StoreLE32(container + 12, ContainerFlags(container) & ~CONTAINER_SCRAMBLED);
  return kOk;
}

// `item` is written only on success. Integers keep a null `data` and carry their payload in
// `value`; for the other kinds `value` is an offset from the container's start.
bool ReadItem(const uint8_t* container, uint32_t index, TableItem* item) {
  if (container == nullptr || ContainerMagic(container) != CONTAINER_MAGIC) return false;
  if (index >= ContainerItemCount(container)) return false;
  const uint8_t* entry = container + kContainerHeaderBytes + kItemBytes * index;
  TableItem out{};
  out.descriptor = LoadLE32(entry);
  out.value = LoadLE32(entry + 4);
  out.kind = KindOfDescriptor(out.descriptor);
  if (out.kind == ItemKind::kName || out.kind == ItemKind::kContainer ||
      out.kind == ItemKind::kArray) {
    out.data = container + out.value;
  }
  if (out.kind == ItemKind::kArray) {
    out.elementSize = ArrayElementSize(out.descriptor);
    out.elementCount = out.descriptor & ARRAY_COUNT_MASK;
    out.isSigned = (out.descriptor & ARRAY_SIGNED) != 0;
  }
  *item = out;
  return true;
}

// Bytes after the NUL in the stored field are not compared.
bool ItemIsName(const uint8_t* container, uint32_t index, const char* name) {
  TableItem item;
  if (name == nullptr || !ReadItem(container, index, &item) || item.kind != ItemKind::kName) {
    return false;
  }
  // The field is 16 bytes; a name filling it has no NUL of its own.
  for (uint32_t i = 0; i < kNameFieldBytes; ++i) {
    const uint8_t expected = static_cast<uint8_t>(name[i]);
    if (item.data[i] != expected) return false;
    if (expected == 0) return true;
  }
  // Reached only after sixteen equal bytes: a name of exactly sixteen characters matches, a longer
  // one does not.
  return name[kNameFieldBytes] == '\0';
}

bool ItemInt(const uint8_t* container, uint32_t index, int32_t* value) {
  TableItem item;
  if (!ReadItem(container, index, &item) || item.kind != ItemKind::kInt) return false;
  *value = static_cast<int32_t>(item.value);
  return true;
}

// A missing item or one of another kind counts as unequal, so callers need no separate presence
// check.
bool IntItemIs(const uint8_t* container, uint32_t index, int32_t expected) {
  int32_t value = 0;
  return ItemInt(container, index, &value) && value == expected;
}

// `item` is filled even when the descriptor differs, so its contents count only when the result is
// true.
bool ArrayItem(const uint8_t* container, uint32_t index, uint32_t descriptor, TableItem* item) {
  return ReadItem(container, index, item) && item->kind == ItemKind::kArray &&
         item->descriptor == descriptor;
}

const uint8_t* ItemContainer(const uint8_t* container, uint32_t index) {
  TableItem item;
  if (!ReadItem(container, index, &item) || item.kind != ItemKind::kContainer) return nullptr;
  return item.data;
}

bool ContainerIsNamed(const uint8_t* container, const char* name) {
  return container != nullptr && ContainerMagic(container) == CONTAINER_MAGIC &&
         ItemIsName(container, 0, name);
}

// The index is not checked against elementCount; that is the caller's duty. Widening it first
// keeps the byte offset from wrapping.
int32_t ArrayElementS16(const TableItem& item, uint32_t i) {
  return common::LoadLE16s(item.data + 2 * static_cast<uint64_t>(i));
}

uint32_t ArrayElementU16(const TableItem& item, uint32_t i) {
  return LoadLE16(item.data + 2 * static_cast<uint64_t>(i));
}

uint32_t ArrayElementU8(const TableItem& item, uint32_t i) { return item.data[i]; }

int32_t ArrayElementS32(const TableItem& item, uint32_t i) {
  return common::LoadLE32s(item.data + 4 * static_cast<uint64_t>(i));
}

// The shorter of the two counts wins and the rest of `destination` keeps its old values, so a
// caller that needs a full table must check the length first.
void CopyArray16(const TableItem& item, int16_t* destination, uint32_t count) {
  const uint32_t n = count < item.elementCount ? count : item.elementCount;
  for (uint32_t i = 0; i < n; ++i) destination[i] = common::LoadLE16s(item.data + 2 * i);
}

}  // namespace dotrune
