/*
 * Halftones a set of component planes through the HT2 library and unpacks the packed result into
 * one coverage plane per component. The bin parameters decide which components take part, and each
 * of those must have an input plane before a handle is opened. Rows then go through the library
 * from top to bottom on that one handle, either one component at a time or all together when a
 * joint method is present, and each packed row is unpacked before the next overwrites it. Failures
 * return false with a reason in *error.
 */
#include "libraryhalftone.h"

#include <cstring>

#include "dotrune.h"
#include "previewrenderer.h"

namespace htquality {
namespace {

constexpr uint32_t kJointMethodCode = 306;

std::string Failed(const char* call, int32_t status) {
  return std::string(call) + " failed with status " + std::to_string(status);
}

}  // namespace

// *out is left untouched until initialisation has succeeded. A failure while halftoning returns
// false with *out already holding planes that are only partly filled, so callers must check the
// result first.
bool HalftoneWithLibrary(const JobSettings& settings, const dotprint::CatalogSet& set,
                         const std::vector<std::vector<uint8_t>>& inputs, int width, int height,
                         std::vector<ComponentDots>* out, std::string* error) {
  BinParm binParm;
  std::memset(&binParm, 0, sizeof binParm);
  const int16_t bin = HT2GetBinParm(BINPARM_DETAIL_SELECTOR, &settings, &binParm);
  if (bin != 0) {
    *error = Failed("HT2GetBinParm", bin);
    return false;
  }
  bool joint = false;
  std::vector<int> active;
  for (int c = 0; c < 8; ++c) {
    if (binParm.components[c].outputBits == 0) continue;
    active.push_back(c);
    // One active component with this method code switches the whole job to the joint calls, for
    // initialisation as well as for every row.
    joint = joint || set.components[static_cast<size_t>(c)].methodCode == kJointMethodCode;
  }
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  // A component's own plane is used if its size is exactly width x height; otherwise the plane at
  // index 8 serves as a shared fallback, under the same size test. Null means neither fits.
  auto inputOf = [&](int c) -> const std::vector<uint8_t>* {
    if (static_cast<size_t>(c) < inputs.size() && inputs[static_cast<size_t>(c)].size() == pixels)
      return &inputs[static_cast<size_t>(c)];
    return inputs.size() > 8 && inputs[8].size() == pixels ? &inputs[8] : nullptr;
  };
  for (int c : active) {
    if (inputOf(c) == nullptr) {
      *error = "no plane of " + std::to_string(width) + " x " + std::to_string(height) +
               " for component " + std::to_string(c);
      return false;
    }
  }
  if (active.empty()) {
    *error = "the parameter set halftones no component";
    return false;
  }
  HalftoneHandle* handle = nullptr;
  const int16_t opened = HT2Open(&handle);
  if (opened != 0) {
    *error = Failed("HT2Open", opened);
    return false;
  }
  // Only a positive result lets the job continue; zero and negative values both end it, with
  // different messages.
  const int32_t init = joint ? HT2InitComponent(&settings, handle) : HT2Init(&settings, handle);
  if (init <= 0) {
    HT2Close(handle);
    *error = init == 0 ? "the parameter set hands its dither matrices to the host"
                       : Failed(joint ? "HT2InitComponent" : "HT2Init", init);
    return false;
  }
  const bool doubleWidth = 2 * static_cast<int>(settings.resolutionA) == settings.resolutionC;
  std::vector<std::vector<uint8_t>> rows(8);
  std::vector<size_t> strides(8, 0);
  out->clear();
  for (int c : active) {
    const dotprint::CatalogComponent& info = set.components[static_cast<size_t>(c)];
    const int bits = binParm.components[c].outputBits;
    // Rounded up to whole bytes: 13 pixels of 2 bits are 26 bits, and (26 + 7) / 8 gives 4 bytes.
    strides[static_cast<size_t>(c)] = (static_cast<size_t>(width) * bits + 7) / 8;
    rows[static_cast<size_t>(c)].assign(strides[static_cast<size_t>(c)], 0);
    ComponentDots d;
    d.component = c;
    d.methodCode = info.methodCode;
    d.outputBits = bits;
    // In double width a pair is two half dots (three levels), or with flags
    // bit 0 the left dot alone as a full level (two).
    const bool pair =
        2 * static_cast<int>(settings.resolutionA) == settings.resolutionC && bits == 2;
    d.levels = pair ? ((info.flags & 1) != 0 ? 2 : 3) : static_cast<int>(info.levels);
    d.dots = Plane(width, height);
    out->push_back(std::move(d));
  }
  int32_t status = 0;
  const char* call = "";
  for (int y = 0; y < height && status == 0; ++y) {
    const uint8_t* srcs[8] = {};
    uint8_t* dsts[8] = {};
    int32_t starts[8] = {}, ends[8] = {};
    for (int c : active) {
      srcs[c] = inputOf(c)->data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      dsts[c] = rows[static_cast<size_t>(c)].data();
      ends[c] = width;
      // The status test skips the remaining components after a failure, so the first failing
      // status is the one reported.
      if (!joint && status == 0) {
        status = HT2Binary(srcs[c], dsts[c], LAYOUT_PLANAR, c, width, 0, 0, 0, 0, 0,
                           static_cast<uint32_t>(y) & 0xFFFF, handle);
        if (status != 0) call = "HT2Binary";
      }
    }
    // With a joint pair every component goes through the one call that
    // reaches the pairs, the line methods' components with their whole runs:
    // a second call for a line already halftoned would be a line number that
    // does not follow the last one, and the method would start that
    // component's next line with its errors cleared.
    if (joint && status == 0) {
      status = HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, ends, starts, y & 0xFFFF, handle);
      if (status != 0) call = "HT2BinaryComponent";
    }
    for (ComponentDots& d : *out) {
      const bool twoDots = doubleWidth && d.outputBits == 2;
      const bool leftDotFull = (set.components[static_cast<size_t>(d.component)].flags & 1) != 0;
      const int full =
          dotprint::FullDotValue(d.outputBits, static_cast<uint32_t>(d.levels), twoDots);
      const uint8_t* row = rows[static_cast<size_t>(d.component)].data();
      const int perByte = 8 / d.outputBits, mask = (1 << d.outputBits) - 1;
      for (int x = 0; x < width; ++x) {
        // Pixels are packed from the high bits down. With 2 bits, x = 5 lies in byte 1 at position
        // 1, so the shift is 8 - 2 * 2 = 4 and the mask 3 keeps bits 5 and 4.
        const int code = row[x / perByte] >> (8 - d.outputBits * (x % perByte + 1)) & mask;
        d.dots.at(x, y) =
            dotprint::DotCoverage(code, d.outputBits, twoDots, full, twoDots && leftDotFull);
      }
    }
  }
  // Both outcomes of the row loop pass through here, so the handle is closed before the status is
  // examined.
  HT2Close(handle);
  if (status != 0) {
    *error = Failed(call, status);
    return false;
  }
  return true;
}

}  // namespace htquality
