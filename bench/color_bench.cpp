// Colour conversion speed: whole lines of a print-size page (photographs
// pixel-replicated and bilinearly scaled, random noise, one flat colour)
// through the line conversion at 4, 6 and 7 channels, and the same pages
// through Little CMS 2 (8-bit sRGB to CMYK), in pixels per second, with the
// rates' ratios, their geometric mean over the scaled photographs and the two
// outputs' difference.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "chromexa.h"
#include "colortables.h"
#include "databasewriter.h"
#include "paramsettable.h"

#if defined(COLOR_BENCH_HAVE_PNG)
#include <png.h>
#endif

namespace {

// A4 at 300 dpi.
constexpr int kPageWidth = 2480;
// One page is 2480 * 3508 = 8,699,840 pixels, or 26,099,520 bytes of packed RGB, which is what
// each entry of Setup::pages occupies.
constexpr int kPageHeight = 3508;
// MakeContext writes this id into the parameter record and also files the ink table under it. The
// two uses must agree for the record to lead to the table.
constexpr uint16_t kInkTableId = 200;

// Photographs scaled to the page; COLOR_BENCH_PHOTO names one more.
const char* const kPhotoNames[] = {"astronaut", "chelsea", "coffee"};
// Tried in this order for each photograph. The file name is appended directly, so an entry has to
// end in a slash.
const char* const kPhotoDirectories[] = {
    "/usr/lib/python3/dist-packages/skimage/data/",
    "/usr/lib/python3/dist-packages/imageio/resources/images/",
};
const char* const kCmykProfilePaths[] = {
    "/usr/share/color/icc/ghostscript/default_cmyk.icc",
};

// Rows carry no padding, so pixel (x, y) starts at byte (y * width + x) * 3. The benchmarks step
// through rows by width * 3 on that assumption.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // PF_RGB24 rows, packed
};

bool FileExists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// A path from the environment wins only if it is readable; otherwise the search falls through to
// the candidates in order. An empty string means that nothing was found.
std::string FindFile(const char* environment, const char* const* candidates, size_t count) {
  const char* const chosen = std::getenv(environment);
  if (chosen != nullptr && FileExists(chosen)) return chosen;
  for (size_t i = 0; i < count; ++i) {
    if (FileExists(candidates[i])) return candidates[i];
  }
  return {};
}

// Returns false when the header or the pixels cannot be read, and in builds without libpng, where
// the caller ends up with generated pictures only. After a failure in the pixel stage the image
// already has its new size, so callers must discard it.
bool LoadPng(const std::string& path, Image* image) {
#if defined(COLOR_BENCH_HAVE_PNG)
  png_image png;
  // The simplified libpng interface expects a cleared structure with the version filled in before
  // the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return false;
  // Asking for RGB here makes libpng convert gray, palette or 16-bit files to three bytes per
  // pixel. It has to come after the header is read and before PNG_IMAGE_SIZE, whose result depends
  // on the format.
  png.format = PNG_FORMAT_RGB;
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgb.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 selects tightly packed rows, the layout Image requires.
  if (png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr) == 0) {
    png_image_free(&png);
    return false;
  }
  return true;
#else
  (void)path;
  (void)image;
  return false;
#endif
}

// A smooth synthetic picture for machines without the photograph.
Image SmoothImage(int width, int height) {
  Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* const p = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
      const double u = static_cast<double>(x) / width;
      const double v = static_cast<double>(y) / height;
      // The sine and cosine terms stay within 0 to 255, and u and v stay below 1, so none of the
      // three casts can leave the byte range.
      p[0] = static_cast<uint8_t>(127.5 + 127.5 * std::sin(6.0 * u + 2.0 * v));
      p[1] = static_cast<uint8_t>(255.0 * u * v);
      p[2] = static_cast<uint8_t>(127.5 + 127.5 * std::cos(4.0 * v - 3.0 * u * u));
    }
  }
  return image;
}

// Pixel replication to the page, as a host commonly stretches a picture to
// the printer's resolution.
Image ReplicateToPage(const Image& in) {
  Image out{kPageWidth, kPageHeight,
            std::vector<uint8_t>(static_cast<size_t>(kPageWidth) * kPageHeight * 3)};
  for (int y = 0; y < kPageHeight; ++y) {
    // Rounding down keeps the index inside the source: for a 512-row picture the last page row
    // gives 3507 * 512 / 3508 = 511. Each source row is then repeated 6 or 7 times.
    const int sy = static_cast<int>(static_cast<int64_t>(y) * in.height / kPageHeight);
    for (int x = 0; x < kPageWidth; ++x) {
      const int sx = static_cast<int>(static_cast<int64_t>(x) * in.width / kPageWidth);
      std::memcpy(&out.rgb[(static_cast<size_t>(y) * kPageWidth + x) * 3],
                  &in.rgb[(static_cast<size_t>(sy) * in.width + sx) * 3], 3);
    }
  }
  return out;
}

// Bilinear scaling to the page: smooth, so nearly every pixel is a new colour.
Image ScaleToPage(const Image& in) {
  Image out{kPageWidth, kPageHeight,
            std::vector<uint8_t>(static_cast<size_t>(kPageWidth) * kPageHeight * 3)};
  for (int y = 0; y < kPageHeight; ++y) {
    // Pixel centres are mapped onto pixel centres, hence the two halves. For a 512-row source,
    // page row 0 lands at about -0.43: y0 is clamped to 0 and fy to 0, so the top edge copies row
    // 0 rather than reading before it.
    const double sy = (y + 0.5) * in.height / kPageHeight - 0.5;
    const int y0 = std::clamp(static_cast<int>(std::floor(sy)), 0, in.height - 1);
    // On the last source row both neighbours are the same row, so the blend gives that row back
    // whatever fy is.
    const int y1 = std::min(y0 + 1, in.height - 1);
    const double fy = std::clamp(sy - y0, 0.0, 1.0);
    for (int x = 0; x < kPageWidth; ++x) {
      const double sx = (x + 0.5) * in.width / kPageWidth - 0.5;
      const int x0 = std::clamp(static_cast<int>(std::floor(sx)), 0, in.width - 1);
      const int x1 = std::min(x0 + 1, in.width - 1);
      const double fx = std::clamp(sx - x0, 0.0, 1.0);
      for (int c = 0; c < 3; ++c) {
        const auto at = [&](int xx, int yy) {
          return in.rgb[(static_cast<size_t>(yy) * in.width + xx) * 3 + c];
        };
        // Blends horizontally on the two rows, then vertically between the results. The weights
        // lie in 0 to 1 and add up to 1, so the rounded value always fits a byte.
        const double v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                         (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
        out.rgb[(static_cast<size_t>(y) * kPageWidth + x) * 3 + c] =
            static_cast<uint8_t>(std::lround(v));
      }
    }
  }
  return out;
}

Image NoisePage() {
  Image image{kPageWidth, kPageHeight,
              std::vector<uint8_t>(static_cast<size_t>(kPageWidth) * kPageHeight * 3)};
  // The fixed seed gives the same noise on every run, so rates from different runs refer to
  // identical pixels. Each byte takes the top eight bits of one 32-bit draw.
  std::mt19937 random(12345);
  for (auto& b : image.rgb) b = static_cast<uint8_t>(random() >> 24);
  return image;
}

Image FlatPage() {
  Image image{kPageWidth, kPageHeight,
              std::vector<uint8_t>(static_cast<size_t>(kPageWidth) * kPageHeight * 3)};
  for (size_t i = 0; i < image.rgb.size(); i += 3) {
    image.rgb[i] = 200, image.rgb[i + 1] = 120, image.rgb[i + 2] = 60;
  }
  return image;
}

// Filled by main before any benchmark runs and read through g_setup afterwards. pageNames and
// pages run in parallel, and a page is known everywhere by its index in them. transform stays null
// without a usable CMYK profile, and only slots 4, 6 and 7 of contexts are set.
struct Setup {
  std::string photoNote;
  std::string profileNote;
  std::vector<std::string> pageNames;
  std::vector<Image> pages;       // by pageNames
  std::vector<int> scaledPhotos;  // pages that are bilinearly scaled photographs
  cmsHTRANSFORM transform = nullptr;
  std::string directory;
  ColorContext* contexts[8] = {};  // by channel count
};

// Points at a local of main, which outlives the runs because they are started from main. It must
// be set before PageCount, PageName or ImageOf is called, and main already calls PageCount while
// it collects pages.
Setup* g_setup = nullptr;

int PageCount() { return static_cast<int>(g_setup->pages.size()); }
const char* PageName(int which) { return g_setup->pageNames[static_cast<size_t>(which)].c_str(); }
const Image& ImageOf(int which) { return g_setup->pages[static_cast<size_t>(which)]; }

// The ink table samples the CMYK transform at the 17 default levels of each
// axis; six- and seven-channel tables add light inks and a gray made from it.
std::vector<uint8_t> InkTable(uint32_t channels, cmsHTRANSFORM transform) {
  const std::vector<uint8_t> levels = dbwriter::DefaultGridLevels();
  // With 17 levels per axis the grid has 17 * 17 * 17 = 4913 nodes.
  const uint32_t g = static_cast<uint32_t>(levels.size());
  std::vector<uint8_t> cmyk(g * g * g * 4);
  std::vector<uint8_t> rgb(g * g * g * 3);
  for (uint32_t i0 = 0; i0 < g; ++i0) {
    for (uint32_t i1 = 0; i1 < g; ++i1) {
      for (uint32_t i2 = 0; i2 < g; ++i2) {
        // Red varies slowest and blue fastest. Node (1, 2, 3) gets index (1 * 17 + 2) * 17 + 3 =
        // 326, and the same index is used for the CMYK values and the planar table below.
        const uint32_t p = (i0 * g + i1) * g + i2;
        rgb[p * 3] = levels[i0], rgb[p * 3 + 1] = levels[i1], rgb[p * 3 + 2] = levels[i2];
      }
    }
  }
  if (transform != nullptr) {
    cmsDoTransform(transform, rgb.data(), cmyk.data(), g * g * g);
  } else {
    for (uint32_t p = 0; p < g * g * g; ++p) {
      // Without a profile the common part of the three inks moves wholly to black. A colour of
      // (200, 120, 60) gives 55, 135, 195 before black, then k = 55 and CMYK (0, 80, 140, 55).
      const int c = 255 - rgb[p * 3], m = 255 - rgb[p * 3 + 1], y = 255 - rgb[p * 3 + 2];
      const int k = std::min({c, m, y});
      cmyk[p * 4] = static_cast<uint8_t>(c - k), cmyk[p * 4 + 1] = static_cast<uint8_t>(m - k);
      cmyk[p * 4 + 2] = static_cast<uint8_t>(y - k), cmyk[p * 4 + 3] = static_cast<uint8_t>(k);
    }
  }
  dbwriter::ColorTableContent tableContent;
  tableContent.planarGrid.resize(channels * g * g * g);
  for (uint32_t p = 0; p < g * g * g; ++p) {
    const uint8_t* const v = &cmyk[p * 4];
    // Channels 4 and 5 are half of cyan and half of magenta, and channel 6 is the mean of cyan,
    // magenta and yellow. With three extras, seven is the largest channel count this function can
    // serve.
    const uint8_t extra[3] = {static_cast<uint8_t>(v[0] / 2), static_cast<uint8_t>(v[1] / 2),
                              static_cast<uint8_t>((v[0] + v[1] + v[2]) / 3)};
    for (uint32_t c = 0; c < channels; ++c) {
      // The grid is planar: all 4913 nodes of one channel come before the next channel, so channel
      // c starts at c * 4913.
      tableContent.planarGrid[c * g * g * g + p] = c < 4 ? v[c] : extra[c - 4];
    }
  }
  return dbwriter::EncodeColorTable(tableContent);
}

// A one-model database with a job whose cmy table is 255 - i (adjustMode 2)
// and whose curves are identities (brightness and balances 0), so that the
// table's axes are exactly R, G and B.
ColorContext* MakeContext(const std::string& directory, uint32_t channels,
                          cmsHTRANSFORM transform) {
  JobSettings settings;
  // Clearing everything first leaves the fields not assigned below at zero, and it also supplies
  // the terminator for the strncpy, which copies at most one byte less than the field holds.
  std::memset(&settings, 0, sizeof settings);
  settings.modelId = 1;
  const std::string name = "bench" + std::to_string(channels) + ".db";
  std::strncpy(settings.databaseName, name.c_str(), sizeof settings.databaseName - 1);
  settings.selectorE = 127;
  // Only a pointer is stored. It refers to Setup::directory, which main keeps alive until after
  // the contexts are closed.
  settings.databaseDir = directory.c_str();
  settings.adjustMode = 2;

  dbwriter::ParamSetRecord record;
  // The identifier is computed from the settings, so they are completed before this call and
  // passed unchanged to WC4Init later.
  record.identifier = dbwriter::IdentifierForKind(1, settings);
  record.inkLutId = kInkTableId;
  // The components in use determine the channel count: for six channels, components 0 to 5 get one
  // bit and 6 and 7 get none. The initialisation check below expects that same count back.
  for (uint32_t i = 0; i < 8; ++i) record.components[i].outputBits = i < channels ? 1 : 0;
  dbwriter::DatabaseWriter db;
  db.Add(dbwriter::kKeyParamSet, 1001, dbwriter::BuildParamSetTable(1, {record}));
  dbwriter::AddColorTable(db, kInkTableId, InkTable(channels, transform));
  // The file must be on disk before WC4Init, which finds it through the directory and name in the
  // settings.
  db.WriteFile(directory + "/" + name);

  ColorContext* context = nullptr;
  const int16_t status = WC4Init(&context, &settings);
  if (status < 0 ||
      WC4InitColorConversion(context, INPUT_DIRECT, nullptr) != static_cast<int16_t>(channels)) {
    std::fprintf(stderr, "WC4Init failed for %u channels: %d\n", channels, status);
    std::exit(1);
  }
  return context;
}

// One iteration converts the whole page, row after row, into the same set of planes, which are
// allocated before timing starts.
void BM_LineConversion(benchmark::State& state, int which, uint32_t channels) {
  const Image& image = ImageOf(which);
  ColorContext* const context = g_setup->contexts[channels];
  std::vector<std::vector<uint8_t>> planes(7, std::vector<uint8_t>(image.width));
  LineBuffers buffers{PF_RGB24, nullptr, {}};
  // All seven plane pointers are set even for four or six channels, so one set-up serves every
  // channel count.
  for (int n = 0; n < 7; ++n) buffers.planes[n] = planes[static_cast<size_t>(n)].data();
  const size_t rowBytes = static_cast<size_t>(image.width) * 3;
  for (auto _ : state) {
    for (int y = 0; y < image.height; ++y) {
      buffers.source = image.rgb.data() + rowBytes * static_cast<size_t>(y);
      WC4LineColorConversion(&buffers, image.width, 0, 0, 0, context);
      benchmark::DoNotOptimize(planes[0].data());
    }
    benchmark::ClobberMemory();
  }
  // The product starts from the 64-bit iteration count, so it does not overflow int. The library
  // turns it into items_per_second, the counter RateReporter collects.
  state.SetItemsProcessed(state.iterations() * image.width * image.height);
}

// One colour per call, as a host converts a single fill colour: consecutive
// pixels of the page, so that the calls meet the colour cache as a line
// conversion of the same page does.
void BM_PixelConversion(benchmark::State& state, int which) {
  const Image& image = ImageOf(which);
  ColorContext* const context = g_setup->contexts[4];
  const size_t pixels = image.rgb.size() / 3;
  size_t at = 0;
  uint32_t result = 0;
  for (auto _ : state) {
    const uint8_t* const p = image.rgb.data() + at * 3;
    // Packs red into bits 16 to 23, green into 8 to 15 and blue into 0 to 7: (200, 120, 60)
    // becomes 0xC8783C.
    const uint32_t color =
        static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    WC4PixelColorConversion(0, PF_CMYK32, color, &result, context);
    benchmark::DoNotOptimize(result);
    // Wraps to the first pixel after the last one, so the iteration count chosen by the library
    // may exceed the page.
    at = at + 1 < pixels ? at + 1 : 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// Writes four bytes per pixel into one reused row, the same output layout and the same row-sized
// calls as BM_LittleCms, so the two rates compare like with like.
void BM_BitmapConversion(benchmark::State& state, int which) {
  const Image& image = ImageOf(which);
  ColorContext* const context = g_setup->contexts[4];
  std::vector<uint8_t> out(static_cast<size_t>(image.width) * 4);
  const size_t rowBytes = static_cast<size_t>(image.width) * 3;
  for (auto _ : state) {
    for (int y = 0; y < image.height; ++y) {
      WC4BitmapColorConversion(PF_RGB24, PF_CMYK32,
                               image.rgb.data() + rowBytes * static_cast<size_t>(y), out.data(),
                               image.width, 0, 0, 0, context);
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * image.width * image.height);
}

// Needs a non-null transform; main registers this benchmark only when there is one.
void BM_LittleCms(benchmark::State& state, int which) {
  const Image& image = ImageOf(which);
  std::vector<uint8_t> out(static_cast<size_t>(image.width) * 4);
  const size_t rowBytes = static_cast<size_t>(image.width) * 3;
  for (auto _ : state) {
    for (int y = 0; y < image.height; ++y) {
      cmsDoTransform(g_setup->transform, image.rgb.data() + rowBytes * static_cast<size_t>(y),
                     out.data(), static_cast<cmsUInt32Number>(image.width));
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * image.width * image.height);
}

// Mean and largest difference, over all pixels and the four channels, of the
// chunky CMYK output of both conversions.
void ReportDifference(int which) {
  const Image& image = ImageOf(which);
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  std::vector<uint8_t> ours(pixels * 4), theirs(pixels * 4);
  const size_t rowBytes = static_cast<size_t>(image.width) * 3;
  const size_t outBytes = static_cast<size_t>(image.width) * 4;
  for (int y = 0; y < image.height; ++y) {
    const auto row = static_cast<size_t>(y);
    // Both results descend from the same transform: this one through the table that InkTable
    // sampled from it, the other by calling it on each row directly.
    WC4BitmapColorConversion(PF_RGB24, PF_CMYK32, image.rgb.data() + rowBytes * row,
                             ours.data() + outBytes * row, image.width, 0, 0, 0,
                             g_setup->contexts[4]);
    cmsDoTransform(g_setup->transform, image.rgb.data() + rowBytes * row,
                   theirs.data() + outBytes * row, static_cast<cmsUInt32Number>(image.width));
  }
  uint64_t sum = 0;
  int largest = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    // The bytes are promoted to int before subtracting, so 10 against 250 gives -240 and then 240.
    const int d = std::abs(ours[i] - theirs[i]);
    // A page has 34,799,360 output bytes, so the sum could reach about 8.9 billion, more than 32
    // bits hold.
    sum += static_cast<uint64_t>(d);
    largest = std::max(largest, d);
  }
  std::printf("difference on %-12s: mean %.3f, largest %d (levels of 255, per channel)\n",
              PageName(which), static_cast<double>(sum) / static_cast<double>(ours.size()),
              largest);
}

// Collects the best pixel rate of each benchmark while the console shows the
// usual table.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  RateReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      // Repetitions also produce aggregate entries such as the mean and standard deviation. Those
      // are skipped, since taking one as a rate would corrupt the maximum.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto it = run.counters.find("items_per_second");
      // The best of the repetitions: other work on a shared machine only slows a run down.
      if (it != run.counters.end()) {
        // function_name is the name as registered, without the repetition suffix, so the report
        // can look it up with Name. A new entry starts at 0, so the first measured rate always
        // replaces it.
        double& best = rates[run.run_name.function_name];
        best = std::max(best, it->second.value);
      }
    }
  }
  std::map<std::string, double> rates;
};

// Builds the key used both to register a benchmark and to find its rate, for example
// "LineConversion/photo/4ch" or "LittleCMS/noise". A change of format has to stay in this
// function, or the lookups in main find nothing. Names over 63 characters would be cut.
std::string Name(const char* family, int image, int channels = -1) {
  char name[64];
  if (channels >= 0) {
    std::snprintf(name, sizeof name, "%s/%s/%dch", family, PageName(image), channels);
  } else {
    std::snprintf(name, sizeof name, "%s/%s", family, PageName(image));
  }
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own options out of argv. A filter given there can leave benchmarks unrun,
  // which is why the reports below test each lookup.
  benchmark::Initialize(&argc, argv);
  Setup setup;
  g_setup = &setup;

  std::vector<std::pair<std::string, std::string>> photoFiles;  // name, path
  if (const char* const extra = std::getenv("COLOR_BENCH_PHOTO");
      extra != nullptr && FileExists(extra)) {
    // Added first, so if it loads it is also the picture used for the pixel-replicated page.
    photoFiles.emplace_back("extra", extra);
  }
  for (const char* const name : kPhotoNames) {
    for (const char* const directory : kPhotoDirectories) {
      const std::string path = std::string(directory) + name + ".png";
      if (FileExists(path)) {
        photoFiles.emplace_back(name, path);
        // The first directory that holds the photograph wins, so a copy in the second one does not
        // add the same page again.
        break;
      }
    }
  }
  // COLOR_BENCH_PAGES=name,name,... builds only those pages (quicker runs
  // under a profiler).
  const char* const onlyPages = std::getenv("COLOR_BENCH_PAGES");
  const auto wanted = [&](const std::string& name) {
    if (onlyPages == nullptr) return true;
    // Commas around both the list and the name make only whole names match: "photo" is not found
    // in ",photos,flat,".
    const std::string list = std::string(",") + onlyPages + ",";
    return list.find("," + name + ",") != std::string::npos;
  };
  // The page is built only if it is wanted, so an excluded one costs neither time nor memory. Name
  // and page are added together, which keeps the two vectors parallel.
  const auto addPage = [&](std::string name, const auto& make) {
    if (!wanted(name)) return;
    setup.pageNames.push_back(std::move(name));
    setup.pages.push_back(make());
  };
  bool replicated = false;
  for (const auto& [name, path] : photoFiles) {
    Image photo;
    if (!LoadPng(path, &photo)) continue;
    setup.photoNote += (setup.photoNote.empty() ? "photographs: " : ", ") + path + " (" +
                       std::to_string(photo.width) + " x " + std::to_string(photo.height) + ")";
    // The first photograph also pixel-replicated, the way that meets the
    // repeated-colour shortcut most.
    if (!replicated) addPage("photo", [&] { return ReplicateToPage(photo); }), replicated = true;
    // PageCount is read before addPage and so gives the index the new page is about to receive.
    // The test must match the one inside addPage, or the index would denote a different page.
    if (wanted(name)) setup.scaledPhotos.push_back(PageCount());
    addPage(name, [&] { return ScaleToPage(photo); });
  }
  if (setup.scaledPhotos.empty()) {
    const Image photo = SmoothImage(512, 512);
    setup.photoNote = "no photograph found: a generated smooth 512 x 512 image instead";
    addPage("photo", [&] { return ReplicateToPage(photo); });
    if (wanted("smooth")) setup.scaledPhotos.push_back(PageCount());
    addPage("smooth", [&] { return ScaleToPage(photo); });
  }
  addPage("noise", NoisePage);
  addPage("flat", FlatPage);

  const std::string profilePath = FindFile("COLOR_BENCH_CMYK_PROFILE", kCmykProfilePaths,
                                           sizeof kCmykProfilePaths / sizeof kCmykProfilePaths[0]);
  cmsHPROFILE cmyk =
      profilePath.empty() ? nullptr : cmsOpenProfileFromFile(profilePath.c_str(), "r");
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  if (cmyk != nullptr) {
    // Has to happen before the contexts are made, because their ink tables sample this transform.
    // Flags of 0 leave Little CMS's own optimisations on, so it is timed in its default form.
    setup.transform = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
  }
  setup.profileNote = setup.transform != nullptr
                          ? "CMYK profile " + profilePath
                          : std::string(
                                "no CMYK profile found: Little CMS is not run, the ink "
                                "table is a plain black separation");

  // A writable array, because mkdtemp replaces the X characters in place; afterwards it holds the
  // real directory name, which rmdir uses at the end.
  char directory[] = "/tmp/color_bench.XXXXXX";
  if (mkdtemp(directory) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  setup.directory = directory;
  for (const uint32_t channels : {4u, 6u, 7u}) {
    setup.contexts[channels] = MakeContext(setup.directory, channels, setup.transform);
  }

  std::printf("page %d x %d pixels; %s\n%s\n", kPageWidth, kPageHeight, setup.photoNote.c_str(),
              setup.profileNote.c_str());
  std::printf(
      "pages: photo = the first photograph pixel-replicated, each photograph by name = "
      "bilinearly scaled, noise = random bytes, flat = one colour\n");
  if (setup.transform != nullptr) {
    for (int which = 0; which < PageCount(); ++which) ReportDifference(which);
  }

  // Registration happens at run time because the pages depend on the files found and on the
  // environment. Benchmarks receive the page index, not the image, and look it up through g_setup.
  for (int image = 0; image < PageCount(); ++image) {
    for (const int channels : {4, 6, 7}) {
      benchmark::RegisterBenchmark(Name("LineConversion", image, channels).c_str(),
                                   BM_LineConversion, image, static_cast<uint32_t>(channels))
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(3);
    }
    benchmark::RegisterBenchmark(Name("BitmapConversionCMYK32", image).c_str(), BM_BitmapConversion,
                                 image)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    // One iteration is a single pixel here, so the default nanosecond unit is kept instead of
    // milliseconds.
    benchmark::RegisterBenchmark(Name("PixelConversionCMYK32", image).c_str(), BM_PixelConversion,
                                 image)
        ->Repetitions(3);
    if (setup.transform != nullptr) {
      benchmark::RegisterBenchmark(Name("LittleCMS", image).c_str(), BM_LittleCms, image)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(3);
    }
  }
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\none pixel per call against one pixel of a long line (4 inks; target <= 10x):\n");
  for (int image = 0; image < PageCount(); ++image) {
    const auto line = reporter.rates.find(Name("LineConversion", image, 4));
    const auto pixel = reporter.rates.find(Name("PixelConversionCMYK32", image));
    if (line == reporter.rates.end() || pixel == reporter.rates.end()) continue;
    // The cost is the line rate divided by the single-pixel rate: 200 against 25 Mpixel/s prints
    // as 8.0x.
    std::printf("%-12s  line %6.1f Mpixel/s  single %6.2f Mpixel/s  cost %.1fx\n", PageName(image),
                line->second / 1e6, pixel->second / 1e6, line->second / pixel->second);
  }

  if (setup.transform != nullptr) {
    std::printf("\npixel rates (Mpixel/s) and ratios to Little CMS (single thread):\n");
    for (int image = 0; image < PageCount(); ++image) {
      const auto lcms = reporter.rates.find(Name("LittleCMS", image));
      // Without a Little CMS rate there is nothing to divide by, so the page gets no row at all; a
      // missing rate of ours drops only its own column.
      if (lcms == reporter.rates.end()) continue;
      std::printf("%-12s  Little CMS %6.1f", PageName(image), lcms->second / 1e6);
      for (const int channels : {4, 6, 7}) {
        const auto ours = reporter.rates.find(Name("LineConversion", image, channels));
        if (ours == reporter.rates.end()) continue;
        std::printf("  | line %d ch %6.1f (%.2fx)", channels, ours->second / 1e6,
                    ours->second / lcms->second);
      }
      const auto bitmap = reporter.rates.find(Name("BitmapConversionCMYK32", image));
      if (bitmap != reporter.rates.end()) {
        std::printf("  | bitmap CMYK32 %6.1f (%.2fx)", bitmap->second / 1e6,
                    bitmap->second / lcms->second);
      }
      std::printf("\n");
    }
    // Geometric mean of the ratios over the scaled photographs.
    std::printf("%-12s  ", "geo. mean");
    for (const int channels : {4, 6, 7}) {
      double logSum = 0;
      int measured = 0;
      for (const int image : setup.scaledPhotos) {
        const auto lcms = reporter.rates.find(Name("LittleCMS", image));
        const auto ours = reporter.rates.find(Name("LineConversion", image, channels));
        if (lcms == reporter.rates.end() || ours == reporter.rates.end()) continue;
        // Averaging logarithms weighs a ratio and its inverse equally. Ratios of 4 and 9 give
        // exp((ln 4 + ln 9) / 2) = 6, where the arithmetic mean would be 6.5.
        logSum += std::log(ours->second / lcms->second);
        ++measured;
      }
      // Only pages with both rates were counted, so the divisor matches the sum, and with none
      // measured the division is skipped.
      if (measured > 0) {
        std::printf("  | line %d ch over %d scaled photographs (%.2fx)", channels, measured,
                    std::exp(logSum / measured));
      }
    }
    std::printf(
        "\ntargets: line conversion >= 5x on the scaled photographs (geometric mean), >= 3x on "
        "noise (best of 3 runs each)\n");
  }

  for (ColorContext* context : setup.contexts) {
    if (context != nullptr) WC4Close(context);
  }
  // The names repeat those built in MakeContext. The files must go first, since rmdir removes only
  // an empty directory.
  for (const uint32_t channels : {4u, 6u, 7u}) {
    std::remove((setup.directory + "/bench" + std::to_string(channels) + ".db").c_str());
  }
  rmdir(directory);
  if (setup.transform != nullptr) cmsDeleteTransform(setup.transform);
  if (cmyk != nullptr) cmsCloseProfile(cmyk);
  cmsCloseProfile(srgb);
  benchmark::Shutdown();
  return 0;
}
