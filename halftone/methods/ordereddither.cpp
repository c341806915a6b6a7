// Ordered dither with an 8 x 8 threshold matrix: the component's thresholds,
// translated through the inverse of its tone curve, tile the page (row =
// line mod 8, column = pixel mod 8). Also builds the export image of a
// matrix query job.
#include "halftone/methods/ordereddither.h"

#include <cstring>

#include "common/byteorder.h"
#include "halftone/methods/kernelset.h"
#include "halftone/methods/quantiser.h"
#include "halftone/methods/rowpasses.h"
#include "halftone/methods/runpacker.h"
#include "halftone/methodservices.h"
#include "halftone/tablecontainer.h"

namespace dotrune {
namespace {

using common::ERR_INVALID;
using common::ERR_NOMEMORY;
using common::ERR_SKIP_COMPONENT;
using common::kOk;
using common::MemBlock;
using common::Status;

constexpr int32_t kMatrixSide = 8;
constexpr int32_t kMatrixCells = kMatrixSide * kMatrixSide;
constexpr int32_t kSplitWidth = 16;  // a matrix split into left/right dot pairs
constexpr int32_t kMaxPreparedCells = kSplitWidth * kMatrixSide;
constexpr uint32_t kFirstPlaneItem = 7;
constexpr uint32_t kEncodingItem = 4;
// Offset-encoded matrices store entries from kEncodedFrom up 16 too high.
constexpr int32_t kEncodedFrom = 2048;
constexpr int32_t kEncodedOffset = 16;
// A split entry's second dot sits half the threshold range further on.
constexpr int32_t kSplitOffset = 2032;
constexpr int32_t kMaxLevel = 255;

enum class Kernel : int32_t {
  kSingle,    // A: one dot per pixel, 1 bit
  kPair,      // B: two dots per pixel from a 16 x 8 matrix, 2 bits
  kLeftOnly,  // C: the left dot of a pair from an 8 x 8 matrix, 2 bits
};

struct DitherState;
using KernelRoutine = void (*)(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart,
                               int32_t line, int16_t srcStep, const DitherState* state);

struct DitherState {
  KernelRoutine kernel;  // null in the export path
  MemBlock matrixBlock;  // print: prepared matrix, uint16 host order, row after row;
                         // export: the translated "HTDTM000" container
  Kernel kind;           // which kernel `kernel` is, for a change of instruction set
};

DitherState* StateOf(MemBlock* block) {
  return block == nullptr ? nullptr : static_cast<DitherState*>(block->data);
}

// Kernel traits: bits per pixel and the 2-bit or 1-bit code of one pixel.
template <Kernel K>
struct KernelTraits;

template <>
struct KernelTraits<Kernel::kSingle> {
  static constexpr int32_t kBits = 1;
  static constexpr int32_t kRowEntries = 8;
  static uint32_t Code(const uint8_t* t, int32_t column, uint32_t v) {
    return t[column] < v ? 1u : 0u;
  }
};

template <>
struct KernelTraits<Kernel::kPair> {
  static constexpr int32_t kBits = 2;
  static constexpr int32_t kRowEntries = 16;
  static uint32_t Code(const uint8_t* t, int32_t column, uint32_t v) {
    return (t[2 * column] < v ? 2u : 0u) | (t[2 * column + 1] < v ? 1u : 0u);
  }
};

template <>
struct KernelTraits<Kernel::kLeftOnly> {
  static constexpr int32_t kBits = 2;
  static constexpr int32_t kRowEntries = 8;
  static uint32_t Code(const uint8_t* t, int32_t column, uint32_t v) {
    return t[column] < v ? 2u : 0u;
  }
};

// One run through the packer; a pixel's code is repeated over the byte's
// fields for the packer to keep its own.
template <Kernel K>
void DitherRun(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart, int32_t line,
               int16_t srcStep, const DitherState* state) {
  using T = KernelTraits<K>;
  constexpr uint32_t kRepeat = RepeatCode(T::kBits, 1);
  const auto* matrix = static_cast<const uint16_t*>(state->matrixBlock.data);
  const uint16_t* row = matrix + (line & (kMatrixSide - 1)) * T::kRowEntries;
  uint8_t thresholds[T::kRowEntries];
  for (int32_t i = 0; i < T::kRowEntries; ++i) thresholds[i] = static_cast<uint8_t>(row[i]);

  PackRun<T::kBits, true>(dst, dstStart, count, [&](int32_t x) -> uint32_t {
    const uint32_t code = T::Code(thresholds, x & (kMatrixSide - 1), *src);
    src += srcStep;
    return code * kRepeat;
  });
}

#if defined(__SSE2__)
// Sixteen dot decisions at once: lane i of `levels` against lane i of the
// thresholds, both biased by 0x80 so that the signed comparison orders them
// as unsigned bytes; the two bytes of dots as DotBytesOfMask gives them.
inline __m128i DotBytes(__m128i levels, __m128i biasedThresholds) {
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  return DotBytesOfMask(_mm_cmpgt_epi8(_mm_xor_si128(levels, bias), biasedThresholds));
}

// The sixteen comparison lanes of matrix row `row`: the eight thresholds
// twice (kernel A), the sixteen of the split row (B), or each threshold
// beside one that no level exceeds (C: the right dot stays off).
template <Kernel K>
__m128i RowLanes(const uint16_t* row) {
  alignas(16) uint8_t lanes[16];
  for (int32_t i = 0; i < 16; ++i) {
    uint32_t t = 0;
    if constexpr (K == Kernel::kSingle) t = row[i & 7];
    if constexpr (K == Kernel::kPair) t = row[i];
    if constexpr (K == Kernel::kLeftOnly) t = (i & 1) == 0 ? row[i >> 1] : kMaxLevel;
    lanes[i] = static_cast<uint8_t>(t ^ 0x80u);
  }
  return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
}

// The SSE2 kernels: blocks of eight output bytes (64 one-bit pixels or 32
// pixels of two dots) from the first multiple of 8 pixels on, the partial
// ends through the plain kernel. Blocks start at matrix column 0 and read
// only the input bytes of their own pixels.
template <Kernel K>
void DitherRunSse2(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart, int32_t line,
                   int16_t srcStep, const DitherState* state) {
  using T = KernelTraits<K>;
  constexpr int32_t kBlock = 64 / T::kBits;
  const int32_t end = dstStart + count;
  const int32_t first = (dstStart + kMatrixSide - 1) & ~(kMatrixSide - 1);
  const int32_t blocks = first < end ? (end - first) / kBlock : 0;
  if (blocks == 0) return DitherRun<K>(src, dst, count, dstStart, line, srcStep, state);
  if (first > dstStart) DitherRun<K>(src, dst, first - dstStart, dstStart, line, srcStep, state);

  const auto* matrix = static_cast<const uint16_t*>(state->matrixBlock.data);
  const __m128i thresholds = RowLanes<K>(matrix + (line & (kMatrixSide - 1)) * T::kRowEntries);
  const ptrdiff_t step = srcStep;
  const uint8_t* in = src + (first - dstStart) * step;
  uint8_t* out = dst + first * T::kBits / 8;
  alignas(16) uint8_t gathered[64];
  for (int32_t b = 0; b < blocks; ++b, in += kBlock * step, out += 8) {
    const uint8_t* levels = in;
    if (step != 1) {
      for (ptrdiff_t i = 0; i < kBlock; ++i) gathered[i] = in[i * step];
      levels = gathered;
    }
    const auto load = [levels](int32_t i) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 16 * i));
    };
    if constexpr (T::kBits == 1) {
      StoreDotBytes(out, DotBytes(load(0), thresholds), DotBytes(load(1), thresholds),
                    DotBytes(load(2), thresholds), DotBytes(load(3), thresholds));
    } else {
      // Each level twice, once per dot of its pair.
      const __m128i low = load(0);
      const __m128i high = load(1);
      StoreDotBytes(out, DotBytes(_mm_unpacklo_epi8(low, low), thresholds),
                    DotBytes(_mm_unpackhi_epi8(low, low), thresholds),
                    DotBytes(_mm_unpacklo_epi8(high, high), thresholds),
                    DotBytes(_mm_unpackhi_epi8(high, high), thresholds));
    }
  }
  const int32_t done = first + blocks * kBlock;
  if (done < end) DitherRun<K>(in, dst, end - done, done, line, srcStep, state);
}
#endif

template <Kernel K>
KernelRoutine KernelOf(KernelSet set) {
#if defined(__SSE2__)
  if (set == KernelSet::kSse2) return &DitherRunSse2<K>;
#endif
  return set == KernelSet::kPlain ? &DitherRun<K> : nullptr;
}

KernelRoutine KernelFor(Kernel kernel, KernelSet set) {
  switch (kernel) {
    case Kernel::kSingle:
      return KernelOf<Kernel::kSingle>(set);
    case Kernel::kPair:
      return KernelOf<Kernel::kPair>(set);
    case Kernel::kLeftOnly:
      return KernelOf<Kernel::kLeftOnly>(set);
  }
  return nullptr;
}

Status AcceptMatrix(const MatrixInfo& info) {
  if (info.width != kMatrixSide || info.height != kMatrixSide || info.planes != 1 ||
      info.rangeLow != 0 || info.rangeHigh != kToneCurveMax || info.elementSize != 2 ||
      info.arrayFlag != 1) {
    return ERR_INVALID;
  }
  return kOk;
}

// Undoes the offset encoding; entries must then index the inverse table.
Status Normalise(int32_t* entries, int32_t count, MatrixInfo* info) {
  if (info->rangeLow != 0 || info->rangeHigh != kToneCurveMax || info->elementSize != 2) {
    return ERR_INVALID;
  }
  if ((info->encoding & ENCODING_HIGH_OFFSET) != 0) {
    for (int32_t i = 0; i < count; ++i) {
      if (static_cast<int16_t>(entries[i]) >= kEncodedFrom) entries[i] -= kEncodedOffset;
    }
    info->encoding &= ~ENCODING_HIGH_OFFSET;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (entries[i] < 0 || entries[i] >= kInverseToneEntries) return ERR_INVALID;
  }
  return kOk;
}

// Thresholds in sixteenths become input levels through the inverse curve.
Status Translate(const MethodInitParams& params, int32_t* entries, int32_t count) {
  int16_t curve[kToneCurveEntries];
  RETURN_IF_ERROR(ReadToneCurve(&params, curve));
  MemBlock tableBlock{};
  if (common::MemAlloc(kInverseToneEntries * sizeof(uint16_t), &tableBlock) != kOk) {
    return ERR_NOMEMORY;
  }
  common::MemBlockGuard tableGuard(&tableBlock);
  auto* const table = static_cast<uint16_t*>(tableBlock.data);
  BuildInverseTone(curve, table);
  const bool invert = (params.flags & FLAG_QUERY) != 0 ||
                      ((params.flags & FLAG_EXPORT) != 0 && (params.flags & FLAG_INVERT) != 0);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t level = table[entries[i]];
    entries[i] = invert ? kMaxLevel - level : level;
  }
  return kOk;
}

void ReadFirstPlane(const uint8_t* container, int32_t* entries, int32_t count) {
  TableItem plane;
  if (!ReadItem(container, kFirstPlaneItem, &plane)) return;
  for (int32_t i = 0; i < count; ++i) {
    entries[i] = ArrayElementS16(plane, static_cast<uint32_t>(i));
  }
}

Status ExportPath(const MethodInitParams& params, DitherState* state) {
  if (params.componentTable == nullptr) return ERR_SKIP_COMPONENT;
  if (FlagsSelector(params.flags) != 0) return ERR_INVALID;
  MatrixInfo info;
  RETURN_IF_ERROR(ReadMatrixInfo(params.componentTable, &info));
  RETURN_IF_ERROR(AcceptMatrix(info));

  const uint32_t total = ContainerTotalSize(params.componentTable);
  if (common::MemAlloc(total, &state->matrixBlock) != kOk) return ERR_NOMEMORY;
  auto* const copy = static_cast<uint8_t*>(state->matrixBlock.data);
  std::memcpy(copy, params.componentTable, total);

  int32_t entries[kMatrixCells];
  ReadFirstPlane(copy, entries, kMatrixCells);
  RETURN_IF_ERROR(Normalise(entries, kMatrixCells, &info));
  RETURN_IF_ERROR(Translate(params, entries, kMatrixCells));
  TableItem plane;
  if (!ReadItem(copy, kFirstPlaneItem, &plane)) return ERR_INVALID;
  uint8_t* const planeData = copy + plane.value;
  for (int32_t i = 0; i < kMatrixCells; ++i) {
    common::StoreLE16(planeData + 2 * i, static_cast<uint16_t>(entries[i]));
  }
  // The copy no longer holds offset-encoded entries.
  common::StoreLE32(copy + kContainerHeaderBytes + kItemBytes * kEncodingItem + 4, info.encoding);
  return static_cast<Status>(total);
}

// Splits each entry into a left/right dot pair (selectors 1 and 2).
void SplitMatrix(const int32_t* source, int32_t* prepared, bool rightFirst, bool encoded) {
  const int32_t far = kSplitOffset + (encoded ? kEncodedOffset : 0);
  for (int32_t r = 0; r < kMatrixSide; ++r) {
    for (int32_t c = 0; c < kMatrixSide; ++c) {
      const int32_t d = source[r * kMatrixSide + c] / 2;
      int32_t* pair = prepared + r * kSplitWidth + 2 * c;
      pair[0] = rightFirst ? d + far : d;
      pair[1] = rightFirst ? d : d + far;
    }
  }
}

Status ChooseKernel(const MethodInitParams& params, int32_t matrixWidth, Kernel* kernel) {
  const int32_t doubleWidth = IsDoubleWidth(&params);
  if (doubleWidth == 0 && params.outputBits == 1 && matrixWidth == kMatrixSide) {
    *kernel = Kernel::kSingle;
    return kOk;
  }
  if (doubleWidth == 1 && params.outputBits == 2) {
    if ((params.flags & FLAG_LEFT_DOT_ONLY) != 0 && matrixWidth == kMatrixSide) {
      *kernel = Kernel::kLeftOnly;
      return kOk;
    }
    if ((params.flags & FLAG_LEFT_DOT_ONLY) == 0 && matrixWidth == kSplitWidth) {
      *kernel = Kernel::kPair;
      return kOk;
    }
  }
  return ERR_INVALID;
}

Status PrintPath(const MethodInitParams& params, DitherState* state) {
  MatrixInfo info;
  if (params.componentTable == nullptr) return ERR_INVALID;
  RETURN_IF_ERROR(ReadMatrixInfo(params.componentTable, &info));
  RETURN_IF_ERROR(AcceptMatrix(info));

  int32_t source[kMatrixCells];
  ReadFirstPlane(params.componentTable, source, kMatrixCells);
  int32_t prepared[kMaxPreparedCells];
  const bool encoded = (info.encoding & ENCODING_HIGH_OFFSET) != 0;
  switch (FlagsSelector(params.flags)) {
    case 0:
      std::memcpy(prepared, source, sizeof source);
      break;
    case 1:
      SplitMatrix(source, prepared, false, encoded);
      info.width = kSplitWidth;
      break;
    case 2:
      SplitMatrix(source, prepared, true, encoded);
      info.width = kSplitWidth;
      break;
    default:
      return ERR_INVALID;
  }
  const int32_t cells = info.width * info.height;
  RETURN_IF_ERROR(Normalise(prepared, cells, &info));
  RETURN_IF_ERROR(Translate(params, prepared, cells));

  Kernel kernel = Kernel::kSingle;
  RETURN_IF_ERROR(ChooseKernel(params, info.width, &kernel));
  const auto bytes = static_cast<uint32_t>(static_cast<uint32_t>(cells) * sizeof(uint16_t));
  if (common::MemAlloc(bytes, &state->matrixBlock) != kOk) return ERR_NOMEMORY;
  auto* const matrix = static_cast<uint16_t*>(state->matrixBlock.data);
  for (int32_t i = 0; i < cells; ++i) matrix[i] = static_cast<uint16_t>(prepared[i]);
  state->kind = kernel;
  state->kernel = KernelFor(kernel, kBestKernelSet);
  return kOk;
}

Status Release(MemBlock* block) {
  DitherState* const state = StateOf(block);
  if (state != nullptr) common::MemFree(&state->matrixBlock);
  if (block != nullptr) common::MemFree(block);
  return kOk;
}

Status Init(const MethodInitParams* params, MemBlock* block) {
  if (params == nullptr || block == nullptr) return ERR_INVALID;
  if (common::MemAlloc(sizeof(DitherState), block) != kOk) return ERR_NOMEMORY;
  DitherState* const state = StateOf(block);
  Status status = CheckLevels(params);
  // A negative line width leaves no pixel a band call could touch.
  if (status == kOk && params->maxPixels < 0) status = ERR_INVALID;
  if (status == kOk) {
    status = (params->flags & (FLAG_QUERY | FLAG_EXPORT)) != 0 ? ExportPath(*params, state)
                                                               : PrintPath(*params, state);
  }
  if (status < 0) (void)Release(block);
  return status;
}

Status BinarizeLine(const uint8_t* src, uint8_t* dst, int32_t count, int32_t dstStart, int32_t line,
                    int16_t srcStep, MemBlock* block) {
  const DitherState* const state = StateOf(block);
  if (state == nullptr || state->kernel == nullptr) return ERR_INVALID;
  if (count > 0 && dstStart >= 0) state->kernel(src, dst, count, dstStart, line, srcStep, state);
  return kOk;
}

Status ExportState(uint8_t* destination, uint32_t capacity, MemBlock* block) {
  const DitherState* const state = StateOf(block);
  if (state == nullptr || state->matrixBlock.data == nullptr || destination == nullptr) {
    return ERR_INVALID;
  }
  const auto* image = static_cast<const uint8_t*>(state->matrixBlock.data);
  const uint32_t total = ContainerTotalSize(image);
  if (total > capacity) return ERR_INVALID;
  std::memcpy(destination, image, total);
  return kOk;
}

}  // namespace

Status UseDitherKernelSet(MemBlock* block, KernelSet set) {
  DitherState* const state = StateOf(block);
  if (state == nullptr || state->kernel == nullptr) return ERR_INVALID;
  const KernelRoutine kernel = KernelFor(state->kind, set);
  if (kernel == nullptr) return ERR_INVALID;
  state->kernel = kernel;
  return kOk;
}

Status ReadMatrixInfo(const uint8_t* container, MatrixInfo* info) {
  if (container == nullptr || ContainerMagic(container) != CONTAINER_MAGIC) return ERR_INVALID;
  const uint32_t items = ContainerItemCount(container);
  if (items < kFirstPlaneItem + 1 || !ItemIsName(container, 0, "HTDTM000")) return ERR_INVALID;
  int32_t fields[6];
  for (uint32_t i = 0; i < 6; ++i) {
    if (!ItemInt(container, i + 1, &fields[i])) return ERR_INVALID;
  }
  MatrixInfo out{fields[0], fields[1], fields[2], static_cast<uint32_t>(fields[3]),
                 fields[4], fields[5], 0,         0};
  if (out.width < 0 || out.height < 0 || out.planes != static_cast<int64_t>(items) - 7) {
    return ERR_INVALID;
  }
  const int64_t cells = static_cast<int64_t>(out.width) * out.height;
  for (uint32_t k = kFirstPlaneItem; k < items; ++k) {
    TableItem plane;
    if (!ReadItem(container, k, &plane) || plane.kind != ItemKind::kArray ||
        plane.elementCount != cells) {
      return ERR_INVALID;
    }
    out.elementSize = static_cast<int32_t>(plane.elementSize);
    out.arrayFlag = plane.isSigned ? 1 : 0;
  }
  *info = out;
  return kOk;
}

void BuildInverseTone(const int16_t* curve, uint16_t* table) {
  // table[j] counts the curve steps reached at ink amount j; flat stretches
  // of the curve are jumped in one step.
  int32_t i = 0;
  int32_t next = curve[1];
  for (int32_t j = 0; j < kInverseToneEntries; ++j) {
    if (i < kMaxLevel && j == next) {
      ++i;
      while (i < kMaxLevel && curve[i + 1] == curve[i]) ++i;
      if (i < kMaxLevel) next = curve[i + 1];
    }
    table[j] = static_cast<uint16_t>(i);
  }
}

const MethodDescriptor kOrderedDither = {
    METHOD_LINE, &Init, &BinarizeLine, &Release, &ExportState, nullptr, nullptr, nullptr, nullptr};

}  // namespace dotrune
