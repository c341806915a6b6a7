// The band pipeline. Threads: colour conversion splits each band's lines
// among the worker threads, each with its own colour context; halftoning runs
// one task per component group, each with its own halftone handle, so a
// component's lines always go through one handle in order; the dot planes and
// the preview are written in a third phase. A handle is never used by two
// threads at once, and each phase ends before the next one starts.
#include "pipeline.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "chromexa.h"
#include "dotrune.h"
#include "inks.h"
#include "pngwriter.h"
#include "previewrenderer.h"
#include "threadpool.h"

namespace dotprint {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr uint32_t kJointMethodCode = 306;

std::string CallFailed(const std::string& call, int32_t status) {
  return call + " failed: " + DescribeStatus(status);
}

// The first error of a phase, from whichever task meets it.
class FirstError {
 public:
  void Set(std::string message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (message_.empty()) message_ = std::move(message);
  }
  bool Take(std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (message_.empty()) return false;
    *error = message_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::string message_;
};

// Contexts and handles are closed on every way out.
struct LibraryObjects {
  std::vector<ColorContext*> contexts;
  std::vector<HalftoneHandle*> handles;
  int16_t CloseContexts() {
    int16_t first = 0;
    for (ColorContext*& c : contexts) {
      const int16_t status = WC4Close(c);
      if (first == 0) first = status;
      c = nullptr;
    }
    contexts.clear();
    return first;
  }
  void CloseHandles() {
    for (HalftoneHandle*& h : handles) HT2Close(h);
    handles.clear();
  }
  ~LibraryObjects() {
    (void)CloseContexts();
    CloseHandles();
  }
};

struct Group {
  std::vector<int> lineComponents;   // halftoned one by one with HT2Binary
  std::vector<int> jointComponents;  // halftoned together with HT2BinaryComponent
  HalftoneHandle* handle = nullptr;
};

int PlanesOfMode(int mode) { return mode == MODE_MONO ? 4 : mode; }

}  // namespace

std::string DescribeStatus(int32_t status) {
  const char* name = "unknown status";
  const char* meaning = "";
  switch (status) {
    case ERR_INVALID:
      name = "ERR_INVALID";
      meaning = ": bad argument, record, format, method or mode, or no matching parameter set";
      break;
    case ERR_NOMEMORY:
      name = "ERR_NOMEMORY";
      meaning = ": out of memory, or the colour tables could not be prepared";
      break;
    case ERR_FILEIO:
      name = "ERR_FILEIO";
      meaning = ": the database cannot be opened or read, or an entry is missing";
      break;
    case ERR_GROUP_METHOD:
      name = "ERR_GROUP_METHOD";
      meaning = ": a joint method in a job not started per component";
      break;
    case -1:
      name = "conversion size mismatch";
      meaning = ": a flat halftone table converted to an unexpected size";
      break;
    default:
      break;
  }
  return std::string(name) + " (" + std::to_string(status) + ")" + meaning;
}

bool RunPipeline(RowSource& source, const PipelineConfig& config, PipelineResult* result,
                 std::string* error) {
  const Clock::time_point start = Clock::now();
  const int width = source.width(), height = source.height(), channels = source.channels();
  if (width < 1 || width > 32767) {
    *error = "the image is " + std::to_string(width) +
             " pixels wide; the libraries take lines of 1 to 32767 pixels";
    return false;
  }
  const JobSettings& settings = config.settings;
  const int threads = std::max(1, config.threads);
  ThreadPool pool(threads);
  LibraryObjects objects;

  // Colour: one context per worker thread.
  int mode = 0;
  for (int t = 0; t < threads; ++t) {
    ColorContext* context = nullptr;
    const int16_t status = WC4Init(&context, &settings);
    if (status < 0) {
      *error = CallFailed("WC4Init", status);
      return false;
    }
    if (status > 1) {
      *error = "WC4Init: the parameter set table has format kind " + std::to_string(status) +
               ", which the colour library does not read";
      if (context != nullptr) (void)WC4Close(context);
      return false;
    }
    objects.contexts.push_back(context);
    const int16_t m = WC4InitColorConversion(context, INPUT_DIRECT, nullptr);
    if (m < 0) {
      *error = CallFailed("WC4InitColorConversion", m);
      return false;
    }
    mode = m;
  }
  if (mode != MODE_MONO && mode != MODE_RGB && mode != MODE_CMYK && mode != MODE_INK6 &&
      mode != MODE_INK7) {
    *error = "WC4InitColorConversion reported output mode " + std::to_string(mode) +
             ", which has no line conversion";
    return false;
  }
  result->outputMode = mode;

  // Halftone: which components are halftoned, and how they group.
  BinParm binParm;
  std::memset(&binParm, 0, sizeof binParm);
  const int16_t binStatus = HT2GetBinParm(BINPARM_DETAIL_SELECTOR, &settings, &binParm);
  if (binStatus != 0) {
    *error = CallFailed("HT2GetBinParm", binStatus);
    return false;
  }
  std::vector<Group> groups;
  Group joint;
  for (int c = 0; c < 8; ++c) {
    if (binParm.components[c].outputBits == 0) continue;
    const uint32_t code =
        config.set ? config.set->components[static_cast<size_t>(c)].methodCode : 0;
    if (code == kJointMethodCode) {
      joint.jointComponents.push_back(c);
    } else {
      Group g;
      g.lineComponents.push_back(c);
      groups.push_back(g);
    }
  }
  if (!joint.jointComponents.empty()) groups.push_back(joint);
  const bool componentInit = !joint.jointComponents.empty();
  result->componentInit = componentInit;

  // The matrix query job names no halftoned component in its bin parameters.
  if (groups.empty()) groups.push_back(Group());
  for (Group& g : groups) {
    int16_t status = HT2Open(&g.handle);
    if (status != 0) {
      *error = CallFailed("HT2Open", status);
      return false;
    }
    objects.handles.push_back(g.handle);
    const int32_t init =
        componentInit ? HT2InitComponent(&settings, g.handle) : HT2Init(&settings, g.handle);
    if (init < 0) {
      *error = CallFailed(componentInit ? "HT2InitComponent" : "HT2Init", init);
      return false;
    }
    result->halftoneResult = init;
  }
  result->handles = static_cast<int>(groups.size());
  if (result->halftoneResult == 0) {
    // The set hands its dither matrices to the host instead of halftoning.
    result->matricesExported = true;
    result->hsMatrixSize = HT2GetHSDitherMatrixSize(groups[0].handle);
    result->matrixSize = HT2GetDitherMatrixSize(groups[0].handle);
    objects.CloseHandles();
    const int16_t closed = objects.CloseContexts();
    if (closed != 0) {
      *error = CallFailed("WC4Close", closed);
      return false;
    }
    result->seconds.setup = result->seconds.total = Since(start);
    return true;
  }
  if (groups.size() == 1 && groups[0].lineComponents.empty() && groups[0].jointComponents.empty()) {
    *error = "the parameter set halftones no component";
    return false;
  }

  // Buffers for one band.
  const int colorChannels = mode == MODE_MONO ? 1 : mode;
  std::vector<PreviewInk> previewInks;
  std::vector<int> active;
  for (int c = 0; c < 8; ++c) {
    const int bits = binParm.components[c].outputBits;
    if (bits == 0) continue;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8) {
      *error = "HT2GetBinParm reports " + std::to_string(bits) + " bits for component " +
               std::to_string(c) + "; dot planes take 1, 2, 4 or 8";
      return false;
    }
    active.push_back(c);
    previewInks.push_back({std::min(bits, 4), InkOf(c, colorChannels).color});
  }
  const int factor =
      config.previewPath.empty() ? 1 : PreviewRenderer::FactorFor(width, config.previewWidth);
  const int bandLines = (std::max(config.bandLines, factor) + factor - 1) / factor * factor;
  const size_t pixels = static_cast<size_t>(width);
  const int planes = PlanesOfMode(mode);
  std::vector<uint8_t> rgbBand(pixels * static_cast<size_t>(channels) * bandLines);
  std::vector<std::vector<uint8_t>> inkBand(static_cast<size_t>(planes),
                                            std::vector<uint8_t>(pixels * bandLines));
  const std::vector<uint8_t> zeroLine(pixels, 0);
  std::vector<size_t> strides(8, 0);
  std::vector<std::vector<uint8_t>> dotBand(8);
  for (int c : active) {
    strides[static_cast<size_t>(c)] =
        (pixels * static_cast<size_t>(binParm.components[c].outputBits) + 7) / 8;
    dotBand[static_cast<size_t>(c)].assign(strides[static_cast<size_t>(c)] * bandLines, 0);
  }
  // The ink plane that feeds component c at line r of the band.
  auto inkLine = [&](int c, int r) -> const uint8_t* {
    const int plane = mode == MODE_MONO ? 3 : c;
    if (plane >= planes) return zeroLine.data();
    return inkBand[static_cast<size_t>(plane)].data() + pixels * static_cast<size_t>(r);
  };

  // Outputs.
  std::vector<std::unique_ptr<PngWriter>> planeWriters(8);
  for (int c : active) {
    ComponentResult component;
    component.component = c;
    component.ink = InkOf(c, colorChannels).name;
    component.outputBits = binParm.components[c].outputBits;
    component.methodCode =
        config.set ? config.set->components[static_cast<size_t>(c)].methodCode : 0;
    if (!config.planeDir.empty()) {
      std::string name = component.ink;
      std::replace(name.begin(), name.end(), ' ', '-');
      component.planePath = config.planeDir + "/plane" + std::to_string(c) + "-" + name + ".png";
      const int bits = component.outputBits;
      std::vector<PaletteEntry> palette;
      const PaletteEntry ink = InkOf(c, colorChannels).color;
      const int levels = (1 << bits) - 1;
      for (int v = 0; v <= levels; ++v) {
        auto mix = [&](int paper, int full) {
          return static_cast<uint8_t>(paper + (full - paper) * v / levels);
        };
        palette.push_back({mix(255, ink.r), mix(255, ink.g), mix(255, ink.b)});
      }
      auto writer = std::make_unique<PngWriter>();
      if (!writer->OpenPalette(component.planePath, width, height, bits, palette)) {
        *error = writer->error();
        return false;
      }
      planeWriters[static_cast<size_t>(c)] = std::move(writer);
    }
    result->components.push_back(component);
  }
  std::unique_ptr<PreviewRenderer> preview;
  PngWriter previewWriter;
  std::vector<uint8_t> previewBand;
  if (!config.previewPath.empty()) {
    preview = std::make_unique<PreviewRenderer>(width, height, factor, previewInks);
    if (!previewWriter.OpenRgb(config.previewPath, preview->width(), preview->height())) {
      *error = previewWriter.error();
      return false;
    }
    previewBand.resize(static_cast<size_t>(preview->width()) * 3 * (bandLines / factor));
    result->previewWidth = preview->width();
    result->previewHeight = preview->height();
  }
  std::vector<uint64_t> inkSums(8, 0);
  result->seconds.setup = Since(start);

  FirstError failure;
  const bool render = source.CanRenderRows();
  for (int y0 = 0; y0 < height; y0 += bandLines) {
    const int rows = std::min(bandLines, height - y0);

    Clock::time_point phase = Clock::now();
    if (!render && !source.ReadRows(rgbBand.data(), rows)) {
      *error = source.kind() + " input, line " + std::to_string(y0) + ": " + source.error();
      return false;
    }
    result->seconds.read += Since(phase);

    // Colour conversion: the band's lines split into one run per context.
    phase = Clock::now();
    std::vector<std::function<void()>> tasks;
    const int runs = std::min(threads, rows);
    for (int t = 0; t < runs; ++t) {
      const int r0 = rows * t / runs, r1 = rows * (t + 1) / runs;
      ColorContext* context = objects.contexts[static_cast<size_t>(t)];
      tasks.push_back([&, r0, r1, context] {
        const size_t rowBytes = pixels * static_cast<size_t>(channels);
        if (render) source.RenderRows(y0 + r0, r1 - r0, rgbBand.data() + rowBytes * r0);
        std::vector<uint8_t> scratch(pixels * 3);
        std::vector<uint8_t> converted(pixels * 3);
        for (int r = r0; r < r1; ++r) {
          const uint8_t* row = rgbBand.data() + rowBytes * static_cast<size_t>(r);
          LineBuffers lines;
          std::memset(&lines, 0, sizeof lines);
          int16_t status = 0;
          const char* call = "WC4LineColorConversion";
          if (mode == MODE_MONO) {
            const uint8_t* gray = row;
            if (channels == 3) {
              // Luma with the Rec. 601 weights, rounded.
              for (size_t x = 0; x < pixels; ++x) {
                scratch[x] = static_cast<uint8_t>(
                    (77 * row[3 * x] + 151 * row[3 * x + 1] + 28 * row[3 * x + 2] + 128) >> 8);
              }
              gray = scratch.data();
            }
            lines.sourceFormat = PF_GRAY8;
            lines.source = gray;
            lines.planes[3] = inkBand[3].data() + pixels * static_cast<size_t>(r);
            status = WC4LineColorConversion(&lines, width, 0, 0, 0, context);
          } else if (mode == MODE_RGB) {
            const uint8_t* rgb = row;
            if (channels == 1) {
              for (size_t x = 0; x < pixels; ++x) {
                scratch[3 * x] = scratch[3 * x + 1] = scratch[3 * x + 2] = row[x];
              }
              rgb = scratch.data();
            }
            call = "WC4BitmapColorConversion";
            status = WC4BitmapColorConversion(PF_RGB24, PF_RGB24, rgb, converted.data(), width, 0,
                                              0, 0, context);
            for (int c = 0; c < 3 && status == 0; ++c) {
              uint8_t* plane =
                  inkBand[static_cast<size_t>(c)].data() + pixels * static_cast<size_t>(r);
              for (size_t x = 0; x < pixels; ++x)
                plane[x] = static_cast<uint8_t>(255 - converted[3 * x + c]);
            }
          } else {
            lines.sourceFormat = channels == 3 ? PF_RGB24 : PF_GRAY8;
            lines.source = row;
            for (int p = 0; p < planes; ++p) {
              lines.planes[p] =
                  inkBand[static_cast<size_t>(p)].data() + pixels * static_cast<size_t>(r);
            }
            status = WC4LineColorConversion(&lines, width, 0, 0, 0, context);
          }
          if (status != 0) {
            failure.Set(std::string(call) + " (line " + std::to_string(y0 + r) +
                        ") failed: " + DescribeStatus(status));
            return;
          }
        }
      });
    }
    pool.Run(tasks);
    if (failure.Take(error)) return false;
    result->seconds.convert += Since(phase);

    // Halftoning: one task per handle, its lines in order.
    phase = Clock::now();
    tasks.clear();
    for (Group& g : groups) {
      tasks.push_back([&, group = &g] {
        std::vector<uint8_t> spare(pixels);
        for (int r = 0; r < rows; ++r) {
          const uint32_t line = static_cast<uint32_t>(y0 + r) & 0xFFFF;
          for (int c : group->lineComponents) {
            uint8_t* dst =
                dotBand[static_cast<size_t>(c)].data() + strides[static_cast<size_t>(c)] * r;
            const int32_t status = HT2Binary(inkLine(c, r), dst, LAYOUT_PLANAR, c, width, 0, 0, 0,
                                             0, 0, line, group->handle);
            if (status != 0) {
              failure.Set("HT2Binary (component " + std::to_string(c) + ", line " +
                          std::to_string(y0 + r) + ") failed: " + DescribeStatus(status));
              return;
            }
          }
          if (group->jointComponents.empty()) continue;
          // Every halftoned component needs lines; those of other handles get an empty run.
          const uint8_t* srcs[8] = {};
          uint8_t* dsts[8] = {};
          int32_t starts[8] = {}, ends[8] = {};
          for (int c : active) {
            srcs[c] = inkLine(c, r);
            dsts[c] = spare.data();
          }
          for (int c : group->jointComponents) {
            dsts[c] = dotBand[static_cast<size_t>(c)].data() + strides[static_cast<size_t>(c)] * r;
            ends[c] = width;
          }
          const int32_t status = HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, ends, starts,
                                                    static_cast<int32_t>(line), group->handle);
          if (status != 0) {
            failure.Set("HT2BinaryComponent (line " + std::to_string(y0 + r) +
                        ") failed: " + DescribeStatus(status));
            return;
          }
        }
      });
    }
    pool.Run(tasks);
    if (failure.Take(error)) return false;
    result->seconds.halftone += Since(phase);

    // Output: dot planes, coverage and the preview rows of this band.
    phase = Clock::now();
    tasks.clear();
    for (int c : active) {
      tasks.push_back([&, c] {
        const size_t stride = strides[static_cast<size_t>(c)];
        const uint8_t* band = dotBand[static_cast<size_t>(c)].data();
        const int bits = binParm.components[c].outputBits;
        uint64_t sum = 0;
        for (int r = 0; r < rows; ++r) {
          const uint8_t* row = band + stride * static_cast<size_t>(r);
          if (bits == 1) {
            for (size_t i = 0; i < stride; ++i) sum += static_cast<uint64_t>(std::popcount(row[i]));
          } else {
            const int perByte = 8 / bits, mask = (1 << bits) - 1;
            for (size_t x = 0; x < pixels; ++x) {
              sum += static_cast<uint64_t>(
                  row[x / perByte] >> (8 - bits * (static_cast<int>(x % perByte) + 1)) & mask);
            }
          }
          PngWriter* writer = planeWriters[static_cast<size_t>(c)].get();
          if (writer != nullptr && !writer->WriteRow(row)) {
            failure.Set(writer->error());
            return;
          }
        }
        inkSums[static_cast<size_t>(c)] += sum;
      });
    }
    const int previewRows = preview ? (rows + factor - 1) / factor : 0;
    const int previewRuns = std::min(threads, previewRows);
    for (int t = 0; t < previewRuns; ++t) {
      const int p0 = previewRows * t / previewRuns, p1 = previewRows * (t + 1) / previewRuns;
      tasks.push_back([&, p0, p1] {
        std::vector<const uint8_t*> dots(active.size());
        std::vector<size_t> inkStrides(active.size());
        for (int p = p0; p < p1; ++p) {
          for (size_t i = 0; i < active.size(); ++i) {
            const size_t c = static_cast<size_t>(active[i]);
            inkStrides[i] = strides[c];
            dots[i] = dotBand[c].data() + strides[c] * static_cast<size_t>(p * factor);
          }
          preview->RenderRow(dots.data(), inkStrides.data(), std::min(factor, rows - p * factor),
                             previewBand.data() + static_cast<size_t>(preview->width()) * 3 * p);
        }
      });
    }
    pool.Run(tasks);
    if (failure.Take(error)) return false;
    for (int p = 0; p < previewRows; ++p) {
      if (!previewWriter.WriteRow(previewBand.data() +
                                  static_cast<size_t>(preview->width()) * 3 * p)) {
        *error = previewWriter.error();
        return false;
      }
    }
    result->seconds.output += Since(phase);
    if (config.progress) config.progress(y0 + rows, height);
  }

  const Clock::time_point closing = Clock::now();
  for (int c : active) {
    PngWriter* writer = planeWriters[static_cast<size_t>(c)].get();
    if (writer != nullptr && !writer->Close()) {
      *error = writer->error();
      return false;
    }
  }
  if (preview && !previewWriter.Close()) {
    *error = previewWriter.error();
    return false;
  }
  for (ComponentResult& component : result->components) {
    const int levels = (1 << component.outputBits) - 1;
    component.coverage = 100.0 *
                         static_cast<double>(inkSums[static_cast<size_t>(component.component)]) /
                         (static_cast<double>(levels) * width * height);
  }
  const int16_t closed = objects.CloseContexts();
  objects.CloseHandles();
  if (closed != 0) {
    *error = CallFailed("WC4Close", closed);
    return false;
  }
  result->seconds.close = Since(closing);
  result->seconds.total = Since(start);
  return true;
}

}  // namespace dotprint
