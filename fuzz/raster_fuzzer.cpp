// Raster page reader: a fuzzed CUPS or PWG raster stream through libcups
// (from memory, as the print filter reads its input), every page header
// through the reader's checks, and the pages it accepts read in uneven bands
// into buffers of exactly the rows asked for.
#include <cups/raster.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzzcheck.h"
#include "rastersource.h"

namespace {

struct Memory {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

ssize_t ReadMemory(void* context, unsigned char* buffer, size_t length) {
  Memory& m = *static_cast<Memory*>(context);
  const size_t n = std::min(length, m.size - m.at);
  if (n > 0) std::memcpy(buffer, m.data + m.at, n);
  m.at += n;
  return static_cast<ssize_t>(n);
}

// A stream of repeated lines decodes to far more pixels than it has bytes;
// past this many the input adds time, not paths.
constexpr uint64_t kPixelBudget = uint64_t{1} << 22;
constexpr int kMaxPages = 8;

}  // namespace

// libcups allocates a line of the length a header declares (up to 4 GiB)
// before it or the reader can check the header. Where memory is short that
// allocation fails and libcups refuses the header; here it fails above
// 256 MiB, so such inputs take the refusal path quickly instead of mapping
// gigabytes (and libFuzzer's malloc limit stays for everything else).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=256";
}
#endif
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Memory memory{data, size};
  dotprint::RasterInput input(-1, ReadMemory, &memory);
  std::string error;
  if (!input.Open(&error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  cups_raster_t* raster = input.raster();
  uint64_t pixels = 0;
  cups_page_header2_t header;
  for (int page = 1; page <= kMaxPages && pixels < kPixelBudget; ++page) {
    if (cupsRasterReadHeader2(raster, &header) == 0) {
      // The whole input was read when it ended cleanly.
      if (input.EndedCleanly()) FUZZ_CHECK(memory.at == memory.size);
      break;
    }
    if (!dotprint::CheckRasterHeader(header).empty()) break;
    dotprint::RasterPageSource source(raster, header, page);
    FUZZ_CHECK(static_cast<unsigned>(source.width()) == header.cupsWidth);
    FUZZ_CHECK(static_cast<unsigned>(source.height()) == header.cupsHeight);
    FUZZ_CHECK(source.channels() == 1 || source.channels() == 3);
    const size_t stride =
        static_cast<size_t>(source.width()) * static_cast<size_t>(source.channels());
    FUZZ_CHECK(stride == header.cupsBytesPerLine);
    bool failed = false;
    for (int y = 0, band = 1; y < source.height() && pixels < kPixelBudget;
         y += band, band = band % 7 + 1) {
      const int count = std::min(band, source.height() - y);
      // Exactly the rows asked for, so a read past them is caught.
      std::vector<uint8_t> rows(stride * static_cast<size_t>(count));
      if (!source.ReadRows(rows.data(), count)) {
        FUZZ_CHECK(!source.error().empty());
        failed = true;
        break;
      }
      fuzzing::TouchBytes(rows.data(), rows.size());
      pixels += static_cast<uint64_t>(source.width()) * static_cast<uint64_t>(count);
    }
    if (failed) break;
  }
  return 0;
}
