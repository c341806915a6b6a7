/*
 * Prints a ramp of gray patches through the host pipeline and works out the CIELAB colour of each
 * patch. A row source generates the patches, the pipeline turns them into dots, and a sink renders
 * each dot row with the preview renderer and adds its linear light to running sums per patch. The
 * sums are complete only after RunPipeline has returned; then they are averaged and converted.
 * Source and sink must be given the same patch size, since both find the patch of a pixel by
 * dividing x by it.
 */
#include "printedgray.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

#include "dotsink.h"
#include "grayramp.h"
#include "pipeline.h"
#include "previewrenderer.h"
#include "rowsource.h"

namespace htquality {
namespace {

// 255 / 15 + 1 = 18, counting both ends.
constexpr int kSteps = 18;  // gray 0, 15, ... 255

int GrayOf(int step) { return 15 * step; }

class GrayPatches : public dotprint::RowSource {
 public:
  explicit GrayPatches(int size) : RowSource(kSteps * size, size, 1, "gray patches"), size_(size) {}
  // The rows are identical, so the position in the page does not matter and no read position is
  // kept.
  bool ReadRows(uint8_t* rows, int count) override {
    RenderRows(0, count, rows);
    return true;
  }
  bool CanRenderRows() const override { return true; }
  void RenderRows(int, int count, uint8_t* rows) const override {
    for (int r = 0; r < count; ++r)
      for (int x = 0; x < width(); ++x)
        rows[static_cast<size_t>(r) * width() + x] = static_cast<uint8_t>(GrayOf(x / size_));
  }

 private:
  int size_;
};

// Sums the linear colour of the inner part of every patch.
class PatchSums : public dotprint::DotSink {
 public:
  // Keeps a reference to the set, which must outlive the sink.
  PatchSums(const dotprint::CatalogSet& set, bool doubleWidth, int size)
      : set_(set), doubleWidth_(doubleWidth), size_(size) {}
  bool Open(const dotprint::DotLayout& layout, std::string*) override {
    std::vector<dotprint::PreviewInk> inks;
    for (const dotprint::DotPlane& p : layout.planes) {
      const dotprint::CatalogComponent& c = set_.components[static_cast<size_t>(p.component)];
      const bool twoDots = doubleWidth_ && p.bits == 2;
      inks.push_back({p.bits, p.color, twoDots, dotprint::FullDotValue(p.bits, c.levels, twoDots),
                      twoDots && (c.flags & 1) != 0});
    }
    width_ = layout.width;
    renderer_.emplace(layout.width, layout.height, 1, inks);
    return true;
  }
  bool WriteBand(const uint8_t* const* rows, const size_t* strides, int count,
                 std::string*) override {
    // The row pointers carry no count of their own, so it is taken from the set's active
    // components; before Open it is 0.
    const size_t planes = renderer_ ? static_cast<size_t>(std::max(0, planeCount())) : 0;
    std::vector<const uint8_t*> at(rows, rows + planes);
    std::vector<uint8_t> rgb(static_cast<size_t>(width_) * 3);
    const int margin = size_ / 8;
    // row_ counts through the whole page across bands, and it advances for the skipped margin rows
    // too.
    for (int r = 0; r < count; ++r, ++row_) {
      for (size_t i = 0; i < planes; ++i) at[i] = rows[i] + strides[i] * static_cast<size_t>(r);
      if (row_ < margin || row_ >= size_ - margin) continue;
      renderer_->RenderRow(at.data(), strides, 1, rgb.data());
      for (int x = 0; x < width_; ++x) {
        const int inPatch = x % size_;
        if (inPatch < margin || inPatch >= size_ - margin) continue;
        std::array<double, 4>& s = sums_[static_cast<size_t>(x / size_)];
        // Light adds up linearly, not in sRGB codes: half white and half black average to about
        // code 188, not 128.
        for (int c = 0; c < 3; ++c) s[c] += dotprint::SrgbToLinear(rgb[3 * x + c]);
        s[3] += 1;
      }
    }
    return true;
  }
  bool Close(std::string*) override { return true; }
  const std::array<std::array<double, 4>, kSteps>& sums() const { return sums_; }

 private:
  int planeCount() const {
    int n = 0;
    for (const auto& c : set_.components) n += c.outputBits != 0 ? 1 : 0;
    return n;
  }
  const dotprint::CatalogSet& set_;
  bool doubleWidth_;
  int size_, width_ = 0, row_ = 0;
  std::optional<dotprint::PreviewRenderer> renderer_;
  std::array<std::array<double, 4>, kSteps> sums_{};
};

}  // namespace

bool PrintGrayPatches(const JobSettings& settings, const dotprint::CatalogSet& set, int size,
                      std::vector<PrintedGray>* out, std::string* error) {
  GrayPatches source(size);
  // Double width means the second resolution is twice the first, such as 600 and 1200.
  PatchSums sums(set, 2 * static_cast<int>(settings.resolutionA) == settings.resolutionC, size);
  dotprint::PipelineConfig config;
  config.settings = settings;
  config.set = &set;
  config.sink = &sums;
  dotprint::PipelineResult result;
  if (!dotprint::RunPipeline(source, config, &result, error)) return false;
  out->clear();
  for (int k = 0; k < kSteps; ++k) {
    const std::array<double, 4>& s = sums.sums()[static_cast<size_t>(k)];
    // A patch that received no pixels divides by 1 instead of 0.
    const double n = std::max(1.0, s[3]);
    const std::array<double, 3> lab = paramdb::LabOfLinear({s[0] / n, s[1] / n, s[2] / n});
    out->push_back({GrayOf(k), lab[0], lab[1], lab[2]});
  }
  return true;
}

}  // namespace htquality
