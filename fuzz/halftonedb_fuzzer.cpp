// The halftone library on a fuzzed database file: HT2Init or
// HT2InitComponent with fuzzed settings, band calls of every component on a
// few lines, the matrix queries, a repeated init and HT2Close. Output lines
// are sized exactly as the host sizes them (from HT2GetBinParm), so a method
// that writes past its pixels is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/byteorder.h"
#include "dotrune.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/fuzzsettings.h"
#include "fuzz/scratchdatabase.h"

namespace {

constexpr size_t kMaxFileBytes = 1 << 20;
// Lines are short: width adds time, the paths are at the edges.
constexpr int16_t kMaxPixels = 48;
constexpr int kMaxLines = 4;

// Pixel layouts the host may name, with the bytes per pixel of each; the
// last ones have no row.
struct Layout {
  int32_t code;
  int32_t bytesPerPixel;
};
constexpr Layout kLayouts[] = {{11, 1}, {12, 4},  {13, 4}, {15, 4}, {16, 6}, {18, 6},     {19, 7},
                               {21, 7}, {128, 1}, {14, 4}, {0, 7},  {-1, 7}, {0x1000D, 4}};

int32_t OutputBytes(int32_t pixels, int32_t bits) { return (pixels * bits + 7) / 8; }

struct Job {
  HalftoneHandle* handle;
  int32_t maxPixels;
  int32_t bits[8];  // each component's depth as the host learns it
};

void BinarizeRuns(fuzzing::FuzzInput& input, const Job& job, uint32_t line) {
  for (int32_t component = 0; component < 8; ++component) {
    const Layout& layout = input.Pick(kLayouts);
    // A run inside the line: 0 <= x, x + width <= maxPixels, both clears
    // inside the run; extraPixels only enters the bound check.
    const int32_t limit = job.maxPixels > 0 ? job.maxPixels : 0;
    const auto x = static_cast<int32_t>(input.Range(0, static_cast<uint32_t>(limit)));
    const auto width = static_cast<int32_t>(input.Range(0, static_cast<uint32_t>(limit - x)));
    const auto leftClear = static_cast<int32_t>(input.Range(0, static_cast<uint32_t>(width)));
    const auto rightClear =
        static_cast<int32_t>(input.Range(0, static_cast<uint32_t>(width - leftClear)));
    const auto extraPixels = static_cast<int32_t>(input.Range(0, 4));
    std::vector<uint8_t> src(static_cast<size_t>(width * layout.bytesPerPixel));
    input.Bytes(src.data(), src.size());
    std::vector<uint8_t> dst(static_cast<size_t>(OutputBytes(x + width, job.bits[component])));
    input.Bytes(dst.data(), dst.size());
    const int32_t r = HT2Binary(src.data(), dst.data(), layout.code, component, width, leftClear,
                                rightClear, x, extraPixels, 0, line, job.handle);
    FUZZ_CHECK(r <= 0);
    fuzzing::TouchBytes(dst.data(), dst.size());
  }
}

void BinarizeComponents(fuzzing::FuzzInput& input, const Job& job, int32_t line) {
  const Layout& layout = input.Pick(kLayouts);
  const int32_t limit = job.maxPixels > 0 ? job.maxPixels : 0;
  std::vector<uint8_t> srcBuffers[8];
  std::vector<uint8_t> dstBuffers[8];
  const uint8_t* srcs[8];
  uint8_t* dsts[8];
  int32_t starts[8];
  int32_t ends[8];
  for (int i = 0; i < 8; ++i) {
    ends[i] = static_cast<int32_t>(input.Range(0, static_cast<uint32_t>(limit)));
    starts[i] = static_cast<int32_t>(input.Range(0, static_cast<uint32_t>(ends[i])));
    // Whole lines: the pair methods may move a member's range.
    srcBuffers[i].resize(static_cast<size_t>(limit * layout.bytesPerPixel) + 1);
    input.Bytes(srcBuffers[i].data(), srcBuffers[i].size());
    dstBuffers[i].resize(static_cast<size_t>(OutputBytes(limit, job.bits[i])) + 1);
    srcs[i] = srcBuffers[i].data();
    dsts[i] = dstBuffers[i].data();
  }
  const int32_t r = HT2BinaryComponent(srcs, dsts, layout.code, ends, starts, line, job.handle);
  FUZZ_CHECK(r <= 0);
  for (const auto& d : dstBuffers) fuzzing::TouchBytes(d.data(), d.size());
}

void QueryMatrices(HalftoneHandle* handle) {
  const int32_t shortSize = HT2GetHSDitherMatrixSize(handle);
  FUZZ_CHECK(shortSize >= 0);
  if (shortSize > 0) {
    std::vector<uint8_t> buffer(static_cast<size_t>(shortSize));
    FUZZ_CHECK(HT2GetHSDitherMatrix(buffer.data(), handle) == 0);
    fuzzing::TouchBytes(buffer.data(), buffer.size());
  }
  const int32_t size = HT2GetDitherMatrixSize(handle);
  FUZZ_CHECK(size >= 0);
  if (size < 2) return;
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  FUZZ_CHECK(HT2GetDitherMatrix(buffer.data(), handle) == 0);
  fuzzing::TouchBytes(buffer.data(), buffer.size());
  // Give every plane of every record a buffer of width x height bytes, as
  // the host does, then let the library fill them. The record fields are
  // little-endian on every host.
  const int16_t count = common::LoadLE16s(buffer.data());
  std::vector<std::vector<uint8_t>> planes;
  size_t offset = 2;
  for (int16_t r = 0; r < count; ++r) {
    FUZZ_CHECK(offset + sizeof(DitherMatrixRecord) <= buffer.size());
    const uint8_t* const record = buffer.data() + offset;
    const int16_t width = common::LoadLE16s(record);
    const int16_t height = common::LoadLE16s(record + 2);
    const int16_t recordSize = common::LoadLE16s(record + 4);
    const int16_t planeCount = common::LoadLE16s(record + 6);
    FUZZ_CHECK(width >= 0 && height >= 0 && planeCount >= 0);
    FUZZ_CHECK(recordSize ==
               static_cast<int16_t>(planeCount * static_cast<int32_t>(sizeof(void*)) + 8));
    FUZZ_CHECK(offset + static_cast<size_t>(recordSize) <= buffer.size());
    for (int16_t k = 0; k < planeCount; ++k) {
      planes.emplace_back(static_cast<size_t>(width) * static_cast<size_t>(height));
      // The slot holds the address as the host's own pointer (unaligned).
      uint8_t* const address = planes.back().data();
      std::memcpy(buffer.data() + offset + 8 + sizeof(void*) * static_cast<size_t>(k), &address,
                  sizeof address);
    }
    offset += static_cast<size_t>(recordSize);
  }
  const int16_t filled = HT2GetDitherMatrixThresholdArray(buffer.data(), 0, handle);
  FUZZ_CHECK(filled == 0 || filled == ERR_INVALID);
  for (const auto& p : planes) fuzzing::TouchBytes(p.data(), p.size());
}

int32_t InitJob(const JobSettings& settings, bool byComponent, HalftoneHandle* handle) {
  const int32_t r = byComponent ? HT2InitComponent(&settings, handle) : HT2Init(&settings, handle);
  // Success is 0 (matrices exported) or depth x 256 + component count.
  FUZZ_CHECK(r < 0 || r == 0 || (r >> 8) <= 8);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzing::ScratchDatabase& scratch = fuzzing::ScratchDatabase::Instance();
  fuzzing::LibraryInput input;
  fuzzing::SplitLibraryInput(data, size, scratch.name(), scratch.directory(), &input);
  if (input.databaseSize > kMaxFileBytes) return 0;
  scratch.Write(input.database, input.databaseSize);
  JobSettings& settings = input.settings;
  if (settings.maxLinePixels > kMaxPixels) {
    settings.maxLinePixels = static_cast<int16_t>(settings.maxLinePixels % (kMaxPixels + 1));
  }
  fuzzing::FuzzInput payload(input.block, sizeof input.block);
  const bool byComponent = (input.operations & 1) != 0;

  HalftoneHandle* handle = nullptr;
  FUZZ_CHECK(HT2Open(&handle) == 0 && handle != nullptr);
  Job job{handle, settings.maxLinePixels, {8, 8, 8, 8, 8, 8, 8, 8}};
  // BinParm is little-endian on every host.
  uint8_t binParm[sizeof(BinParm)];
  if (HT2GetBinParm(BINPARM_DETAIL_SELECTOR, &settings, binParm) == 0) {
    const int32_t componentCount = common::LoadLE32s(binParm);
    FUZZ_CHECK(componentCount >= 0 && componentCount <= 8);
    for (int i = 0; i < 8; ++i) {
      const int16_t bits = common::LoadLE16s(binParm + 4 + 20 * i);
      FUZZ_CHECK(bits >= 0);
      job.bits[i] = bits;
    }
  }

  const int32_t init = InitJob(settings, byComponent, handle);
  if (init < 0) {
    // A failed init leaves an open, unbound handle: band calls are refused.
    uint8_t pixel[8] = {};
    uint8_t out[8] = {};
    FUZZ_CHECK(HT2Binary(pixel, out, 13, 0, 1, 0, 0, 0, 0, 0, 0, handle) == ERR_INVALID);
  } else {
    const int lines = static_cast<int>(payload.Range(1, kMaxLines));
    for (int line = 0; line < lines; ++line) {
      if (byComponent && (input.operations & 2)) {
        BinarizeComponents(payload, job, line);
      } else {
        BinarizeRuns(payload, job, static_cast<uint32_t>(line) | (payload.U8() << 16));
      }
    }
  }
  QueryMatrices(handle);
  if (input.operations & 4) {
    // Binding again releases the first job's methods first.
    if (InitJob(settings, !byComponent, handle) >= 0) QueryMatrices(handle);
  }
  HT2Close(handle);
  return 0;
}
