// The whole page against the driver users run today: the printable area of
// A4 at 600 dpi (4791 x 6700 pixels) of a photograph, cover-scaled
// bilinearly, from RGB to four 1-bit inks, on one thread. Ours: dotprint's
// pipeline with the sample database's table error diffusion and no file
// output. Gutenprint: stp_print in memory for a four-colour 1-bit 600 dpi
// inkjet (an HP DeskJet 900 series model) with its EvenTone dither, the
// printer stream counted and discarded. Both read the same page rows from
// memory. The ratio per photograph and their geometric mean close the run.
#include <benchmark/benchmark.h>

extern "C" {
#include <gutenprint/gutenprint.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pagejob.h"
#include "pipeline.h"
#include "rowsource.h"
#include "testchart.h"

namespace {

using namespace dotprint;

// Every buffer and row offset below is sized from these two: a row is 4791 x 3 = 14373 bytes, a
// whole page 14373 x 6700 = 96299100 bytes.
constexpr int kWidth = 4791, kHeight = 6700;
constexpr const char* kDriver = "pcl-900";

const char* const kPhotoNames[] = {"astronaut", "coffee", "chelsea"};
const char* const kPhotoDirs[] = {"/usr/lib/python3/dist-packages/skimage/data/"};

// A page held in memory: rows copied out as a file reader would hand them.
class MemoryPage final : public RowSource {
 public:
  // Keeps only the pointer, so the pixel vector must outlive the page and must not be resized
  // while the page is in use.
  explicit MemoryPage(const std::vector<uint8_t>* rgb)
      : RowSource(kWidth, kHeight, 3, "memory page"), rgb_(rgb) {}
  // Hands out rows in sequence, with next_ as the cursor. Nothing rewinds it, so a second pass
  // over the page needs a new MemoryPage. The caller must not ask for more rows than are left.
  bool ReadRows(uint8_t* rows, int count) override {
    RenderRows(next_, count, rows);
    next_ += count;
    return true;
  }
  bool CanRenderRows() const override { return true; }
  // Copies from the given row without touching next_, so calls may come in any order and do not
  // disturb ReadRows. The range firstRow to firstRow + count must lie within kHeight.
  void RenderRows(int firstRow, int count, uint8_t* rows) const override {
    const size_t rowBytes = size_t{kWidth} * 3;
    std::memcpy(rows, rgb_->data() + rowBytes * static_cast<size_t>(firstRow),
                rowBytes * static_cast<size_t>(count));
  }

 private:
  const std::vector<uint8_t>* rgb_;
  int next_ = 0;
};

struct Page {
  std::string name;
  std::vector<uint8_t> rgb;  // kWidth x kHeight, RGB
};

// Scales `in` so that it covers the page (the excess cut off evenly on both
// sides), bilinearly, as a host fills the printable area with a photograph.
std::vector<uint8_t> CoverScale(const std::vector<uint8_t>& in, int width, int height) {
  std::vector<uint8_t> out(size_t{kWidth} * kHeight * 3);
  // The larger ratio wins, so that neither side falls short of the page. A 512 x 512 picture gives
  // max(9.36, 13.09) = 13.09 and becomes 6700 pixels wide; offsetX is then (6700 - 4791) / 2 =
  // 954.5 and offsetY is 0.
  const double scale =
      std::max(static_cast<double>(kWidth) / width, static_cast<double>(kHeight) / height);
  const double offsetX = (width * scale - kWidth) / 2, offsetY = (height * scale - kHeight) / 2;
  // Column positions are the same on every row, so both source columns and the right one's weight
  // in 256ths are worked out once here.
  std::vector<int> x0(kWidth), x1(kWidth), fx(kWidth);
  for (int x = 0; x < kWidth; ++x) {
    // The halves map pixel centre to pixel centre, and the clamp keeps border pixels inside the
    // picture. For the 512-pixel picture, x = 0 maps to 955 / 13.086 - 0.5 = 72.48, giving columns
    // 72 and 73 with weight 123.
    const double sx = std::clamp((x + offsetX + 0.5) / scale - 0.5, 0.0, width - 1.0);
    x0[x] = static_cast<int>(sx);
    x1[x] = std::min(x0[x] + 1, width - 1);
    // Rounding can give a weight of 256. That is harmless, because the left column's weight 256 -
    // fx is then 0 and the two still add up to 256.
    fx[x] = static_cast<int>(std::lround((sx - x0[x]) * 256));
  }
  for (int y = 0; y < kHeight; ++y) {
    const double sy = std::clamp((y + offsetY + 0.5) / scale - 0.5, 0.0, height - 1.0);
    const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, height - 1);
    const int fy = static_cast<int>(std::lround((sy - y0) * 256));
    const uint8_t* r0 = in.data() + size_t{3} * static_cast<size_t>(width) * y0;
    const uint8_t* r1 = in.data() + size_t{3} * static_cast<size_t>(width) * y1;
    uint8_t* o = out.data() + size_t{3} * kWidth * static_cast<size_t>(y);
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        // a and b are the upper and lower source rows blended across, each still scaled by 256.
        const int a = r0[3 * x0[x] + c] * (256 - fx[x]) + r0[3 * x1[x] + c] * fx[x];
        const int b = r1[3 * x0[x] + c] * (256 - fx[x]) + r1[3 * x1[x] + c] * fx[x];
        // Blending down scales by another 256, hence the shift by 16, with 32768 added to round to
        // nearest. The largest sum, 255 x 65536 + 32768, fits in an int and shifts back to exactly
        // 255.
        o[3 * x + c] = static_cast<uint8_t>((a * (256 - fy) + b * fy + 32768) >> 16);
      }
    }
  }
  return out;
}

// The photographs found on this machine, or the test chart when there is none.
std::vector<Page> LoadPages() {
  std::vector<Page> pages;
  for (const char* name : kPhotoNames) {
    // The first directory with a readable copy wins. A file that fails to open or to read is
    // passed over, so a missing photograph only shortens the list.
    for (const char* dir : kPhotoDirs) {
      std::string error;
      std::unique_ptr<RowSource> image = OpenImage(std::string(dir) + name + ".png", &error);
      if (!image) continue;
      std::vector<uint8_t> rows(static_cast<size_t>(image->width()) * image->height() *
                                static_cast<size_t>(image->channels()));
      if (!image->ReadRows(rows.data(), image->height())) continue;
      // CoverScale steps three bytes per pixel, so a grey picture has its one channel repeated
      // into R, G and B first.
      if (image->channels() == 1) {
        std::vector<uint8_t> rgb(rows.size() * 3);
        for (size_t i = 0; i < rows.size(); ++i)
          rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = rows[i];
        rows.swap(rgb);
      }
      pages.push_back({name, CoverScale(rows, image->width(), image->height())});
      break;
    }
  }
  if (pages.empty()) {
    std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
    TestChart(kWidth, kHeight).RenderRows(0, kHeight, rgb.data());
    pages.push_back({"testchart", std::move(rgb)});
  }
  return pages;
}

// Filled in main before the benchmarks are registered, which refer to pages by index. It must stay
// unchanged while they run, because both sides hold pointers to its pixel vectors.
std::vector<Page> g_pages;

void BM_Ours(benchmark::State& state, size_t page) {
  std::string error;
  const std::unique_ptr<pagebench::PageJob> job =
      pagebench::TableDiffusionJob(SAMPLE_DATABASE, kWidth, &error);
  if (!job) {
    state.SkipWithError(error.c_str());
    return;
  }
  // The job and its configuration are built before the timed loop, so loading the database is not
  // part of the seconds per page.
  const PipelineConfig config = pagebench::PageConfig(*job, 1, "");
  for (auto _ : state) {
    // A new source for each iteration starts again at row 0.
    MemoryPage source(&g_pages[page].rgb);
    PipelineResult result;
    if (!RunPipeline(source, config, &result, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(result.components.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

// Gutenprint's side of the page.
struct GutenprintJob {
  const std::vector<uint8_t>* rgb = nullptr;
  size_t streamBytes = 0;
  std::string messages;
};

int ImageWidth(stp_image_t*) { return kWidth; }
int ImageHeight(stp_image_t*) { return kHeight; }
void ImageNothing(stp_image_t*) {}
const char* ImageApp(stp_image_t*) { return "gutenprint_bench"; }
stp_image_status_t ImageRow(stp_image_t* image, unsigned char* data, size_t limit, int row) {
  const auto* job = static_cast<const GutenprintJob*>(image->rep);
  const size_t rowBytes = size_t{kWidth} * 3;
  // A row outside the page, or a buffer too small for 14373 bytes, aborts the print instead of
  // copying out of bounds.
  if (row < 0 || row >= kHeight || limit < rowBytes) return STP_IMAGE_STATUS_ABORT;
  std::memcpy(data, job->rgb->data() + rowBytes * static_cast<size_t>(row), rowBytes);
  return STP_IMAGE_STATUS_OK;
}
void CountStream(void* data, const char*, size_t bytes) {
  static_cast<GutenprintJob*>(data)->streamBytes += bytes;
}
// The text comes with its length, so it is appended by length and not read up to a terminator.
void KeepMessage(void* data, const char* text, size_t bytes) {
  static_cast<GutenprintJob*>(data)->messages.append(text, bytes);
}

// The printer's settings for an RGB photograph on plain A4 paper, every
// parameter the driver requires at its default. Null with *error when the
// driver refuses them.
stp_vars_t* GutenprintSettings(GutenprintJob* job, std::string* error) {
  const stp_printer_t* printer = stp_get_printer_by_driver(kDriver);
  if (printer == nullptr) {
    *error = std::string("Gutenprint has no driver ") + kDriver;
    return nullptr;
  }
  // The printer's defaults are shared and read-only, so the changes go into a copy.
  stp_vars_t* v = stp_vars_create_copy(stp_printer_get_defaults(printer));
  stp_set_driver(v, kDriver);
  stp_set_outfunc(v, CountStream);
  stp_set_outdata(v, job);
  stp_set_errfunc(v, KeepMessage);
  stp_set_errdata(v, job);
  stp_set_string_parameter(v, "PageSize", "A4");
  stp_set_string_parameter(v, "Resolution", "600dpi");
  stp_set_string_parameter(v, "PrintingMode", "Color");
  stp_set_string_parameter(v, "InputImageType", "RGB");
  stp_set_string_parameter(v, "DitherAlgorithm", "EvenTone");
  stp_parameter_list_t list = stp_get_parameter_list(v);
  // Fills in only the string-list parameters that have no active value yet, so the choices made
  // above stand. Each description must be destroyed after use, and a parameter that is inactive or
  // has no default is left alone.
  for (size_t i = 0; i < stp_parameter_list_count(list); ++i) {
    const stp_parameter_t* p = stp_parameter_list_param(list, i);
    if (p->p_type != STP_PARAMETER_TYPE_STRING_LIST ||
        stp_check_string_parameter(v, p->name, STP_PARAMETER_ACTIVE))
      continue;
    stp_parameter_t d;
    stp_describe_parameter(v, p->name, &d);
    if (d.is_active && d.deflt.str != nullptr) stp_set_string_parameter(v, p->name, d.deflt.str);
    stp_parameter_description_destroy(&d);
  }
  stp_parameter_list_destroy(list);
  stp_dimension_t left = 0, right = 0, bottom = 0, top = 0;
  // Asked only after the page size is set, since the printable area depends on it. The image is
  // then stretched over that whole area.
  stp_get_imageable_area(v, &left, &right, &bottom, &top);
  stp_set_left(v, left);
  stp_set_top(v, top);
  stp_set_width(v, right - left);
  stp_set_height(v, bottom - top);
  // Any complaint has already been gathered by KeepMessage, so it can go into the error text
  // before the settings are freed.
  if (!stp_verify(v)) {
    *error = "Gutenprint refuses the settings: " + job->messages;
    stp_vars_destroy(v);
    return nullptr;
  }
  return v;
}

void BM_Gutenprint(benchmark::State& state, size_t page) {
  GutenprintJob job;
  job.rgb = &g_pages[page].rgb;
  std::string error;
  stp_vars_t* v = GutenprintSettings(&job, &error);
  if (v == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    // Reset for each page, so the counter below reports the last page's stream and not a sum.
    job.streamBytes = 0;
    stp_image_t image = {ImageNothing, ImageNothing, ImageWidth,   ImageHeight,
                         ImageRow,     ImageApp,     ImageNothing, &job};
    // The calls run in this order and stop at the first that fails.
    const bool printed = stp_start_job(v, &image) && stp_print(v, &image) && stp_end_job(v, &image);
    if (!printed) {
      state.SkipWithError(("stp_print failed: " + job.messages).c_str());
      break;
    }
  }
  // Reached after a failed print too, as the loop is left by break and not by return.
  stp_vars_destroy(v);
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
  state.counters["stream_MiB"] = static_cast<double>(job.streamBytes) / (1024.0 * 1024.0);
}

// Keeps each benchmark's CPU seconds per page for the ratios.
class SecondsReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Failed runs and aggregates such as the mean carry no page time of their own and would
      // spoil the minimum.
      if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
      const double s = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      // Keyed by the bare registered name, without the iteration and repetition suffixes, so that
      // main can look up "Ours/" or "Gutenprint/" plus the page name.
      auto [it, fresh] = seconds.emplace(run.run_name.function_name, s);
      if (!fresh) it->second = std::min(it->second, s);  // best of the repetitions
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Must come before any other Gutenprint call.
  stp_init();
  g_pages = LoadPages();
  std::printf("page %d x %d pixels, one thread; pages:", kWidth, kHeight);
  for (const Page& p : g_pages) std::printf(" %s", p.name.c_str());
  std::printf("\n");
  // Names and number of benchmarks depend on the pages found, so registration happens at run time,
  // after LoadPages.
  for (size_t i = 0; i < g_pages.size(); ++i) {
    benchmark::RegisterBenchmark(("Ours/" + g_pages[i].name).c_str(), BM_Ours, i)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3);
    benchmark::RegisterBenchmark(("Gutenprint/" + g_pages[i].name).c_str(), BM_Gutenprint, i)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(2);
  }
  SecondsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nCPU seconds per page (best of the repetitions) and Gutenprint's over ours:\n");
  double logSum = 0;
  int count = 0;
  for (const Page& p : g_pages) {
    const auto ours = reporter.seconds.find("Ours/" + p.name);
    const auto theirs = reporter.seconds.find("Gutenprint/" + p.name);
    // A page counts only when both sides have a time; one that failed or was filtered out on the
    // command line is left out.
    if (ours == reporter.seconds.end() || theirs == reporter.seconds.end()) continue;
    const double ratio = theirs->second / ours->second;
    std::printf("%-10s  ours %6.3f s  Gutenprint %6.3f s  ratio %5.2fx\n", p.name.c_str(),
                ours->second, theirs->second, ratio);
    // Summing logarithms and taking exp of their average gives the geometric mean: ratios 8 and 18
    // yield 12, not 13.
    logSum += std::log(ratio);
    ++count;
  }
  if (count > 0) {
    std::printf("geometric mean ratio %.2fx (target >= 10x)\n", std::exp(logSum / count));
  }
  benchmark::Shutdown();
  return 0;
}
