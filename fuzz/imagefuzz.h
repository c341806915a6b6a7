// The image readers' harnesses share this: the input goes to a scratch file
// (the readers open files), is opened by one reader under a small budget and
// read to the end in uneven bands, as the pipeline reads it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzzcheck.h"
#include "fuzz/scratchdatabase.h"
#include "rowsource.h"

namespace fuzzing {

using ImageOpener = std::unique_ptr<dotprint::RowSource> (*)(const std::string&, std::string*,
                                                             const dotprint::ImageLimits&);

inline int ReadImage(const uint8_t* data, size_t size, ImageOpener open) {
  // Files larger than this add time, not paths.
  if (size > (1u << 20)) return 0;
  const ScratchDatabase& scratch = ScratchDatabase::Instance();
  scratch.Write(data, size);
  dotprint::ImageLimits limits;
  limits.maxPixels = 1u << 22;
  limits.maxBytes = uint64_t{64} << 20;
  limits.warnOnDamage = size % 2 == 0;  // both ways for JPEG damage
  std::string error;
  const std::string path = std::string(scratch.directory()) + "/" + scratch.name();
  const std::unique_ptr<dotprint::RowSource> source = open(path, &error, limits);
  if (!source) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  const uint64_t width = static_cast<uint64_t>(source->width());
  const uint64_t height = static_cast<uint64_t>(source->height());
  FUZZ_CHECK(width >= 1 && height >= 1 && width * height <= limits.maxPixels);
  FUZZ_CHECK(source->channels() == 1 || source->channels() == 3);
  const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(source->channels());
  std::vector<uint8_t> rows(stride * 7);
  for (int y = 0, band = 1; y < source->height(); y += band, band = band % 7 + 1) {
    const int count = std::min(band, source->height() - y);
    // Exactly the rows asked for, so a reader writing past them is caught.
    std::vector<uint8_t> exact(stride * static_cast<size_t>(count));
    if (!source->ReadRows(exact.data(), count)) {
      FUZZ_CHECK(!source->error().empty());
      return 0;
    }
    TouchBytes(exact.data(), exact.size());
  }
  return 0;
}

}  // namespace fuzzing
