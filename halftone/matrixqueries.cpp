// Dither-matrix queries over the handle's exported "HTDTM000" containers.
#include "halftone/matrixqueries.h"

#include <cstring>

#include "common/byteorder.h"
#include "halftone/tablecontainer.h"

namespace dotrune {
namespace {

using common::ERR_INVALID;
using common::kOk;
using common::Status;
using common::StoreLE16;

constexpr int32_t kShortMaxSide = 8;
// Container item holding the threshold array; items 1, 2 and 3 give width, height and planes.
constexpr uint32_t kFirstPlaneItem = 7;
constexpr int32_t kCountBytes = 2;
constexpr int32_t kShortRecordHeader = 6;
constexpr int32_t kGeneralRecordHeader = 8;
// Slot size follows the build's pointer width: with 8-byte pointers a record of 3 planes takes 3 ×
// 8 + 8 = 32 bytes.
constexpr int32_t kSlotBytes = static_cast<int32_t>(sizeof(void*));

// Component visited j-th for each componentCount (the host's ink order).
// clang-format off
constexpr int8_t kVisitOrder[9][kComponentSlots] = {
    {0, 1, 2, 3, 4, 5, 6, 7},  // 0
    {0, 1, 2, 3, 4, 5, 6, 7},  // 1
    {0, 1, 2, 3, 4, 5, 6, 7},  // 2
    {0, 1, 2, 3, 4, 5, 6, 7},  // 3
    {3, 2, 1, 0, 4, 5, 6, 7},  // 4
    {0, 1, 2, 3, 4, 5, 6, 7},  // 5
    {3, 2, 1, 0, 5, 4, 6, 7},  // 6
    {3, 2, 1, 0, 6, 5, 4, 7},  // 7
    {3, 2, 1, 0, 7, 6, 5, 4},  // 8
};
// clang-format on

struct Matrix {
  int32_t width;
  int32_t height;
  int32_t planes;
  TableItem data;   // the first plane; further planes follow it directly
  int64_t entries;  // entries available from the first plane on
};

// False means the component has no export or its container lacks a 16-bit threshold array; `m` may
// then be partly filled and must not be used.
bool ExportedMatrix(const HalftoneHandle* handle, int32_t component, Matrix* m) {
  const auto* c = static_cast<const uint8_t*>(handle->exportBlock[component].data);
  if (c == nullptr) return false;
  if (!ItemInt(c, 1, &m->width) || !ItemInt(c, 2, &m->height) || !ItemInt(c, 3, &m->planes) ||
      !ReadItem(c, kFirstPlaneItem, &m->data) || m->data.kind != ItemKind::kArray ||
      m->data.elementSize != 2) {
    return false;
  }
  // Entries from the first plane to the end of the container.
  m->entries = (static_cast<int64_t>(ContainerTotalSize(c)) - m->data.value) / 2;
  return true;
}

// Components in visiting order, stopping after componentCount records (after
// the last matrix when componentCount is 0).
template <typename Visit>
Status VisitMatrices(const HalftoneHandle* handle, Visit visit) {
  const int32_t count = handle->componentCount;
  // A count outside 0 to 8 falls back to row 0, plain slot order. With a count of 4 the components
  // are visited as 3, 2, 1, 0.
  const int32_t row = count >= 0 && count <= kComponentSlots ? count : 0;
  int32_t written = 0;
  for (int32_t j = 0; j < kComponentSlots; ++j) {
    if (count > 0 && written >= count) break;
    Matrix m;
    // A component without a matrix is passed over and does not use up one of the `count` records.
    if (!ExportedMatrix(handle, kVisitOrder[row][j], &m)) continue;
    RETURN_IF_ERROR(visit(m));
    ++written;
  }
  return kOk;
}

int32_t CountMatrices(const HalftoneHandle* handle) {
  int32_t n = 0;
  for (int32_t i = 0; i < kComponentSlots; ++i) {
    Matrix m;
    if (ExportedMatrix(handle, i, &m)) ++n;
  }
  return n;
}

}  // namespace

int32_t HSDitherMatrixSize(const HalftoneHandle* handle) {
  // Fewer matrices than components means the records could not all be written, so the answer is 0.
  // An unbound handle has a count of 0 and no matrices, and gets 2, the bare count field.
  if (handle == nullptr || CountMatrices(handle) < handle->componentCount) return 0;
  int64_t size = kCountBytes;
  for (int32_t i = 0; i < kComponentSlots; ++i) {
    Matrix m;
    if (!ExportedMatrix(handle, i, &m)) continue;
    // The short format carries one plane of at most 8 × 8 thresholds; a single matrix beyond that
    // makes the whole query answer 0, not just its own record.
    if (m.width > kShortMaxSide || m.height > kShortMaxSide || m.planes > 1 || m.width < 0 ||
        m.height < 0) {
      return 0;
    }
    // An 8 × 8 matrix adds 64 × 2 + 6 = 134 bytes, so a job with one such matrix needs 136. The
    // sum covers each exported matrix, even where the writer stops earlier at componentCount.
    size += static_cast<int64_t>(m.width) * m.height * 2 + kShortRecordHeader;
  }
  return static_cast<int32_t>(size);
}

// The buffer's length is not passed in: the caller must provide at least the bytes
// HSDitherMatrixSize returned, and must not call this after a 0. A failure can leave earlier
// records already written.
Status WriteHSDitherMatrix(void* buffer, const HalftoneHandle* handle) {
  if (handle == nullptr || buffer == nullptr) return ERR_INVALID;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  StoreLE16(out, static_cast<uint16_t>(handle->componentCount));
  out += kCountBytes;
  // `out` is captured by reference, so each record starts where the previous one ended.
  return VisitMatrices(handle, [&out](const Matrix& m) -> Status {
    const int64_t cells = static_cast<int64_t>(m.width) * m.height;
    // Checked before the copy, so that a container whose dimensions promise more than its array
    // holds is not read past its end.
    if (m.width < 0 || m.height < 0 || cells > m.entries) return ERR_INVALID;
    StoreLE16(out, static_cast<uint16_t>(m.width));
    StoreLE16(out + 2, static_cast<uint16_t>(m.height));
    StoreLE16(out + 4, static_cast<uint16_t>(cells * 2 + kShortRecordHeader));
    out += kShortRecordHeader;
    for (int64_t i = 0; i < cells; ++i, out += 2) {
      StoreLE16(out, static_cast<uint16_t>(ArrayElementU16(m.data, static_cast<uint32_t>(i))));
    }
    return kOk;
  });
}

// The general format has no limit on width or height, because thresholds go to separate host
// buffers and the record grows with the plane count alone.
int32_t DitherMatrixSize(const HalftoneHandle* handle) {
  if (handle == nullptr || CountMatrices(handle) < handle->componentCount) return 0;
  int64_t size = kCountBytes;
  for (int32_t i = 0; i < kComponentSlots; ++i) {
    Matrix m;
    if (!ExportedMatrix(handle, i, &m)) continue;
    if (m.planes < 0) return 0;
    size += static_cast<int64_t>(m.planes) * kSlotBytes + kGeneralRecordHeader;
  }
  return static_cast<int32_t>(size);
}

// Second step of three: the host allocates DitherMatrixSize bytes, this writes the dimensions, the
// host stores its plane addresses in the slots, and FillDitherThresholds copies the thresholds.
Status WriteDitherMatrix(void* buffer, const HalftoneHandle* handle) {
  if (handle == nullptr || buffer == nullptr) return ERR_INVALID;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  StoreLE16(out, static_cast<uint16_t>(handle->componentCount));
  out += kCountBytes;
  return VisitMatrices(handle, [&out](const Matrix& m) -> Status {
    if (m.planes < 0) return ERR_INVALID;
    StoreLE16(out, static_cast<uint16_t>(m.width));
    StoreLE16(out + 2, static_cast<uint16_t>(m.height));
    StoreLE16(out + 4, static_cast<uint16_t>(m.planes * kSlotBytes + kGeneralRecordHeader));
    StoreLE16(out + 6, static_cast<uint16_t>(m.planes));
    out += kGeneralRecordHeader;
    // Zeroed slots let FillDitherThresholds recognise a plane the host did not supply, which it
    // refuses.
    std::memset(out, 0, static_cast<size_t>(m.planes) * kSlotBytes);
    out += static_cast<size_t>(m.planes) * kSlotBytes;
    return kOk;
  });
}

// The n-th record is matched with the n-th visited matrix, so the records must stay in the order
// WriteDitherMatrix left them. Each plane buffer must hold width × height bytes as stated in its
// record.
Status FillDitherThresholds(void* buffer, const HalftoneHandle* handle) {
  if (handle == nullptr || buffer == nullptr) return ERR_INVALID;
  uint8_t* record = static_cast<uint8_t*>(buffer);
  StoreLE16(record, static_cast<uint16_t>(handle->componentCount));
  record += kCountBytes;
  return VisitMatrices(handle, [&record](const Matrix& m) -> Status {
    // Sizes come from the host's buffer, not from the matrix, and are therefore compared with the
    // matrix before use.
    const int32_t width = common::LoadLE16s(record);
    const int32_t height = common::LoadLE16s(record + 2);
    const int32_t recordSize = common::LoadLE16s(record + 4);
    const int32_t planes = common::LoadLE16s(record + 6);
    const int64_t cells = static_cast<int64_t>(width) * height;
    // The host's record must not ask for more entries than the matrix has.
    if (width < 0 || height < 0 || planes < 0 ||
        cells * planes > static_cast<int64_t>(m.width) * m.height * m.planes ||
        cells * planes > m.entries) {
      return ERR_INVALID;
    }
    // A record shorter than its own slots would send the next one backwards.
    if (recordSize < kGeneralRecordHeader + planes * kSlotBytes) return ERR_INVALID;
    // Runs on across planes, because they lie back to back in the array: with 16 × 16 cells plane
    // 1 starts at entry 256 and plane 2 at 512.
    uint32_t next = 0;
    for (int32_t k = 0; k < planes; ++k) {
      uint8_t* plane = nullptr;
      // Copied bytewise because the slots are unaligned: the first one lies 2 + 8 = 10 bytes into
      // the buffer.
      std::memcpy(&plane, record + kGeneralRecordHeader + k * kSlotBytes, sizeof plane);
      if (plane == nullptr) return ERR_INVALID;
      for (int64_t i = 0; i < cells; ++i) {
        // Keeps the low 8 bits of the 16-bit entry, so 255 stays 255 but 256 would become 0; the
        // short format keeps the full 16 bits.
        plane[i] = static_cast<uint8_t>(ArrayElementU16(m.data, next++));
      }
    }
    record += recordSize;
    return kOk;
  });
}

}  // namespace dotrune
