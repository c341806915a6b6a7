// Table containers from the database: validation and unscrambling of a
// fuzzed container, then a walk of everything validation accepted, which
// must stay inside the container; the scrambler round trip; the flat forms'
// conversions, whose output must validate.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/memblock.h"
#include "fuzz/fuzzcheck.h"
#include "halftone/flatforms.h"
#include "halftone/scrambler.h"
#include "halftone/tablecontainer.h"

namespace {

constexpr size_t kMaxBytes = 1 << 18;

// Reads every item of a validated container through the readers the methods
// use, checking that each resolved address lies inside the container.
void Walk(const uint8_t* c, uint64_t available, int32_t depth) {
  FUZZ_CHECK(depth <= dotrune::kMaxContainerDepth);
  const uint64_t total = dotrune::ContainerTotalSize(c);
  FUZZ_CHECK(total >= dotrune::kContainerHeaderBytes && total <= available);
  const uint32_t count = dotrune::ContainerItemCount(c);
  FUZZ_CHECK(dotrune::kContainerHeaderBytes + uint64_t{dotrune::kItemBytes} * count <= total);
  const uint8_t* const end = c + total;
  for (uint32_t i = 0; i < count; ++i) {
    dotrune::TableItem item;
    FUZZ_CHECK(dotrune::ReadItem(c, i, &item));
    int32_t value = 0;
    FUZZ_CHECK(dotrune::ItemInt(c, i, &value) == (item.kind == dotrune::ItemKind::kInt));
    switch (item.kind) {
      case dotrune::ItemKind::kInt:
        FUZZ_CHECK(value == static_cast<int32_t>(item.value));
        break;
      case dotrune::ItemKind::kName:
        FUZZ_CHECK(item.data >= c + dotrune::kContainerHeaderBytes &&
                   item.data + dotrune::kNameFieldBytes <= end);
        fuzzing::TouchBytes(item.data, dotrune::kNameFieldBytes);
        (void)dotrune::ItemIsName(c, i, "HTDTM000");
        break;
      case dotrune::ItemKind::kContainer: {
        const uint8_t* const nested = dotrune::ItemContainer(c, i);
        FUZZ_CHECK(nested == item.data);
        FUZZ_CHECK(nested >= c + dotrune::kContainerHeaderBytes &&
                   nested + dotrune::kContainerHeaderBytes <= end);
        FUZZ_CHECK(dotrune::ContainerMagic(nested) == dotrune::CONTAINER_MAGIC);
        FUZZ_CHECK((dotrune::ContainerFlags(nested) & dotrune::CONTAINER_SCRAMBLED) == 0);
        (void)dotrune::ContainerIsNamed(nested, "HTTRC000");
        Walk(nested, static_cast<uint64_t>(end - nested), depth + 1);
        break;
      }
      case dotrune::ItemKind::kArray: {
        const uint64_t bytes = uint64_t{item.elementSize} * item.elementCount;
        FUZZ_CHECK(item.data >= c + dotrune::kContainerHeaderBytes &&
                   static_cast<uint64_t>(end - item.data) >= bytes);
        int64_t sum = 0;
        for (uint32_t e = 0; e < item.elementCount; ++e) {
          if (item.elementSize == 1) sum += dotrune::ArrayElementU8(item, e);
          if (item.elementSize == 2) {
            sum += dotrune::ArrayElementS16(item, e) + dotrune::ArrayElementU16(item, e);
          }
          if (item.elementSize == 4) sum += dotrune::ArrayElementS32(item, e);
        }
        if (item.elementSize == 2) {
          std::vector<int16_t> copy(item.elementCount);
          dotrune::CopyArray16(item, copy.data(), item.elementCount);
          fuzzing::TouchBytes(copy.data(), copy.size() * sizeof(int16_t));
        }
        fuzzing::TouchBytes(&sum, sizeof sum);
        break;
      }
      case dotrune::ItemKind::kInvalid:
        FUZZ_CHECK(!"validation let an invalid item through");
    }
  }
}

void CheckValidated(uint8_t* bytes, uint64_t size) {
  if (dotrune::ValidateContainer(bytes, size) != common::kOk) return;
  FUZZ_CHECK((dotrune::ContainerFlags(bytes) & dotrune::CONTAINER_SCRAMBLED) == 0);
  Walk(bytes, size, 0);
}

void CheckConversion(common::Status status, common::MemBlock* block, uint32_t outSize) {
  if (status != common::kOk) {
    FUZZ_CHECK(block->data == nullptr);
    return;
  }
  auto* const bytes = static_cast<uint8_t*>(common::MemLock(block));
  FUZZ_CHECK(bytes != nullptr);
  // A converted table is a plain container that validates as it stands.
  FUZZ_CHECK(dotrune::ValidateContainer(bytes, outSize) == common::kOk);
  Walk(bytes, outSize, 0);
  common::MemFree(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxBytes) return 0;
  // Exact copies: validation works in place, and any read past the end is
  // out of bounds.
  std::vector<uint8_t> container(data, data + size);
  CheckValidated(container.data(), container.size());

  // The scrambler restores what it scrambled, for every body length it takes.
  const size_t bodyLength = size / 8 * 8;
  if (bodyLength >= 8) {
    std::vector<uint8_t> body(data, data + bodyLength);
    dotrune::ScrambleBody(body.data(), static_cast<uint32_t>(bodyLength));
    dotrune::UnscrambleBody(body.data(), static_cast<uint32_t>(bodyLength));
    FUZZ_CHECK(std::memcmp(body.data(), data, bodyLength) == 0);
  }

  const std::vector<uint8_t> flat(data, data + size);
  const auto flatSize = static_cast<uint32_t>(size);
  common::MemBlock block{};
  uint32_t outSize = 0;
  const common::Status curves =
      dotrune::ConvertFlatToneCurves(flat.data(), flatSize, &block, &outSize);
  CheckConversion(curves, &block, outSize);
  const common::Status table =
      dotrune::ConvertFlatComponentTable(flat.data(), flatSize, &block, &outSize);
  CheckConversion(table, &block, outSize);
  return 0;
}
