// The band pipeline, run in phases of one batch of tasks each: while band n
// is converted (its lines split among the threads, one colour context per
// thread), band n - 1 is halftoned (one task per component group, each with
// its own halftone handle, so a component's lines go through one handle in
// order) and band n - 2 is written out. Each stage works on buffers no other
// task of its phase touches, and a phase ends before the next one starts, so
// no context or handle is ever used by two threads at once.
#include "pipeline.h"

#include <algorithm>
#include <atomic>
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

// Busy time of each stage, summed over the tasks that ran it; stages overlap,
// so these are thread-seconds, not shares of the wall time.
struct StageClock {
  std::atomic<int64_t> read{0}, convert{0}, halftone{0}, output{0};
  void Add(std::atomic<int64_t>* stage, Clock::time_point since) {
    *stage += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since).count();
  }
  void Store(StageTimes* times) const {
    times->read = static_cast<double>(read.load()) * 1e-9;
    times->convert = static_cast<double>(convert.load()) * 1e-9;
    times->halftone = static_cast<double>(halftone.load()) * 1e-9;
    times->output = static_cast<double>(output.load()) * 1e-9;
  }
};

struct Group {
  std::vector<int> lineComponents;   // halftoned one by one with HT2Binary
  std::vector<int> jointComponents;  // halftoned together with HT2BinaryComponent
  HalftoneHandle* handle = nullptr;
};

int PlanesOfMode(int mode) { return mode == MODE_MONO ? 4 : mode; }

// Which joint components are halftoned together. The pairs live in the
// components' tables; the library shows them through HT2BinaryComponent,
// which processes both members of a pair over the union of their two runs
// and hands that union back in both members' run bounds. So one pixel line on
// a throwaway handle, each joint component with a run of its own, tells
// the partners apart. Components that share no run stay alone.
bool FindJointPairs(const JobSettings& settings, const BinParm& binParm,
                    const std::vector<int>& joint, int width, std::vector<std::vector<int>>* pairs,
                    std::string* error) {
  const int count = static_cast<int>(joint.size());
  if (width < count) {  // too narrow to give each component a run: keep them together
    pairs->push_back(joint);
    return true;
  }
  HalftoneHandle* probe = nullptr;
  const int16_t opened = HT2Open(&probe);
  if (opened != 0) {
    *error = CallFailed("HT2Open", opened);
    return false;
  }
  const int32_t init = HT2InitComponent(&settings, probe);
  if (init < 0) {
    HT2Close(probe);
    *error = CallFailed("HT2InitComponent", init);
    return false;
  }
  const std::vector<uint8_t> zero(static_cast<size_t>(width), 0);
  std::vector<std::vector<uint8_t>> spare(8);
  const uint8_t* srcs[8] = {};
  uint8_t* dsts[8] = {};
  int32_t starts[8] = {}, ends[8] = {};
  for (int c = 0; c < 8; ++c) {
    if (binParm.components[c].outputBits == 0) continue;
    spare[static_cast<size_t>(c)].assign(static_cast<size_t>(width) * 8, 0);
    srcs[c] = zero.data();
    dsts[c] = spare[static_cast<size_t>(c)].data();
  }
  for (int k = 0; k < count; ++k) {
    starts[joint[static_cast<size_t>(k)]] = k;
    ends[joint[static_cast<size_t>(k)]] = k + 1;
  }
  const int32_t status = HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, ends, starts, 0, probe);
  HT2Close(probe);
  if (status != 0) {
    *error = CallFailed("HT2BinaryComponent (finding the joint pairs)", status);
    return false;
  }
  std::vector<bool> placed(8, false);
  for (int c : joint) {
    if (placed[static_cast<size_t>(c)]) continue;
    std::vector<int> members;
    for (int d : joint) {
      if (!placed[static_cast<size_t>(d)] && starts[d] == starts[c] && ends[d] == ends[c]) {
        members.push_back(d);
        placed[static_cast<size_t>(d)] = true;
      }
    }
    pairs->push_back(members);
  }
  return true;
}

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
  Group joint;  // the components of joint methods, until they are paired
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
  if (!joint.jointComponents.empty()) {
    std::vector<std::vector<int>> pairs;
    if (!FindJointPairs(settings, binParm, joint.jointComponents, width, &pairs, error))
      return false;
    for (const std::vector<int>& members : pairs) {
      Group g;
      g.jointComponents = members;
      groups.push_back(g);
    }
  }
  const bool componentInit = !joint.jointComponents.empty();
  result->componentInit = componentInit;

  // At twice the horizontal resolution each pixel's two bits are two dots.
  const bool doubleWidth = 2 * static_cast<int>(settings.resolutionA) == settings.resolutionC;
  std::vector<int> active;
  for (int c = 0; c < 8; ++c) {
    if (binParm.components[c].outputBits != 0) active.push_back(c);
  }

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
      bool pairs = !active.empty();
      for (int c : active) pairs = pairs && binParm.components[c].outputBits == 2;
      if (init == ERR_INVALID && pairs && !doubleWidth) {
        *error +=
            "\n(every halftoned ink of this set prints 2-bit dots: if they are dot pairs, "
            "the job needs --double-width)";
      }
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
  for (int c = 0; c < 8; ++c) {
    const int bits = binParm.components[c].outputBits;
    if (bits == 0) continue;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8) {
      *error = "HT2GetBinParm reports " + std::to_string(bits) + " bits for component " +
               std::to_string(c) + "; dot planes take 1, 2, 4 or 8";
      return false;
    }
    const bool twoDots = doubleWidth && bits == 2;
    const uint32_t levels = config.set ? config.set->components[static_cast<size_t>(c)].levels : 0;
    previewInks.push_back(
        {bits, InkOf(c, colorChannels).color, twoDots, FullDotValue(bits, levels, twoDots)});
  }
  const int factor =
      config.previewPath.empty() ? 1 : PreviewRenderer::FactorFor(width, config.previewWidth);
  const int bandLines = (std::max(config.bandLines, factor) + factor - 1) / factor * factor;
  const size_t pixels = static_cast<size_t>(width);
  const int planes = PlanesOfMode(mode);
  std::vector<size_t> strides(8, 0);
  for (int c : active) {
    strides[static_cast<size_t>(c)] =
        (pixels * static_cast<size_t>(binParm.components[c].outputBits) + 7) / 8;
  }
  // Two sets of band buffers, band n in set n % 2: while band n is converted,
  // band n - 1 is halftoned and band n - 2 written out, each into buffers the
  // others do not touch.
  struct BandBuffers {
    std::vector<uint8_t> rgb;
    std::vector<std::vector<uint8_t>> ink;   // per colour plane
    std::vector<std::vector<uint8_t>> dots;  // per component
  };
  BandBuffers bandSets[2];
  for (BandBuffers& b : bandSets) {
    b.rgb.assign(pixels * static_cast<size_t>(channels) * bandLines, 0);
    b.ink.assign(static_cast<size_t>(planes), std::vector<uint8_t>(pixels * bandLines));
    b.dots.resize(8);
    for (int c : active)
      b.dots[static_cast<size_t>(c)].assign(strides[static_cast<size_t>(c)] * bandLines, 0);
  }
  const std::vector<uint8_t> zeroLine(pixels, 0);
  // The ink plane that feeds component c at line r of a band.
  auto inkLine = [&](const BandBuffers& b, int c, int r) -> const uint8_t* {
    const int plane = mode == MODE_MONO ? 3 : c;
    if (plane >= planes) return zeroLine.data();
    return b.ink[static_cast<size_t>(plane)].data() + pixels * static_cast<size_t>(r);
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
  // Preview rows of two bands: one is rendered while the other is written.
  std::vector<uint8_t> previewBands[2];
  if (!config.previewPath.empty()) {
    preview = std::make_unique<PreviewRenderer>(width, height, factor, previewInks);
    if (!previewWriter.OpenRgb(config.previewPath, preview->width(), preview->height())) {
      *error = previewWriter.error();
      return false;
    }
    for (auto& b : previewBands)
      b.resize(static_cast<size_t>(preview->width()) * 3 * (bandLines / factor));
    result->previewWidth = preview->width();
    result->previewHeight = preview->height();
  }
  std::vector<uint64_t> inkSums(8, 0);
  result->seconds.setup = Since(start);

  FirstError failure;
  StageClock clock;
  const bool render = source.CanRenderRows();
  const int bandCount = (height + bandLines - 1) / bandLines;
  auto rowsOf = [&](int band) { return std::min(bandLines, height - band * bandLines); };

  auto readTask = [&](int band) {
    return [&, band] {
      const Clock::time_point t = Clock::now();
      if (!source.ReadRows(bandSets[band % 2].rgb.data(), rowsOf(band))) {
        failure.Set(source.kind() + " input, line " + std::to_string(band * bandLines) + ": " +
                    source.error());
      }
      clock.Add(&clock.read, t);
    };
  };

  // Colour conversion of lines r0 ... r1 - 1 of a band with one context.
  auto convertTask = [&](int band, int r0, int r1, ColorContext* context) {
    return [&, band, r0, r1, context] {
      const Clock::time_point t = Clock::now();
      BandBuffers& b = bandSets[band % 2];
      const int y0 = band * bandLines;
      const size_t rowBytes = pixels * static_cast<size_t>(channels);
      if (render) source.RenderRows(y0 + r0, r1 - r0, b.rgb.data() + rowBytes * r0);
      std::vector<uint8_t> scratch(pixels * 3);
      std::vector<uint8_t> converted(pixels * 3);
      for (int r = r0; r < r1; ++r) {
        const uint8_t* row = b.rgb.data() + rowBytes * static_cast<size_t>(r);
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
          lines.planes[3] = b.ink[3].data() + pixels * static_cast<size_t>(r);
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
          status = WC4BitmapColorConversion(PF_RGB24, PF_RGB24, rgb, converted.data(), width, 0, 0,
                                            0, context);
          // The printed colour's complements are the cyan, magenta and yellow amounts.
          for (int c = 0; c < 3 && status == 0; ++c) {
            uint8_t* plane = b.ink[static_cast<size_t>(c)].data() + pixels * static_cast<size_t>(r);
            for (size_t x = 0; x < pixels; ++x) {
              plane[x] = static_cast<uint8_t>(255 - converted[3 * x + static_cast<size_t>(c)]);
            }
          }
        } else {
          lines.sourceFormat = channels == 3 ? PF_RGB24 : PF_GRAY8;
          lines.source = row;
          for (int p = 0; p < planes; ++p) {
            lines.planes[p] =
                b.ink[static_cast<size_t>(p)].data() + pixels * static_cast<size_t>(r);
          }
          status = WC4LineColorConversion(&lines, width, 0, 0, 0, context);
        }
        if (status != 0) {
          failure.Set(std::string(call) + " (line " + std::to_string(y0 + r) +
                      ") failed: " + DescribeStatus(status));
          break;
        }
      }
      clock.Add(&clock.convert, t);
    };
  };

  // Halftoning of a whole band through one handle, its lines in order.
  auto halftoneTask = [&](int band, const Group* group) {
    return [&, band, group] {
      const Clock::time_point t = Clock::now();
      BandBuffers& b = bandSets[band % 2];
      const int y0 = band * bandLines;
      std::vector<uint8_t> spare(pixels);
      for (int r = 0; r < rowsOf(band); ++r) {
        const uint32_t line = static_cast<uint32_t>(y0 + r) & 0xFFFF;
        bool failed = false;
        for (int c : group->lineComponents) {
          uint8_t* dst =
              b.dots[static_cast<size_t>(c)].data() + strides[static_cast<size_t>(c)] * r;
          const int32_t status = HT2Binary(inkLine(b, c, r), dst, LAYOUT_PLANAR, c, width, 0, 0, 0,
                                           0, 0, line, group->handle);
          if (status != 0) {
            failure.Set("HT2Binary (component " + std::to_string(c) + ", line " +
                        std::to_string(y0 + r) + ") failed: " + DescribeStatus(status));
            failed = true;
            break;
          }
        }
        if (failed) break;
        if (group->jointComponents.empty()) continue;
        // Every halftoned component needs lines; those of other handles get an empty run.
        const uint8_t* srcs[8] = {};
        uint8_t* dsts[8] = {};
        int32_t starts[8] = {}, ends[8] = {};
        for (int c : active) {
          srcs[c] = inkLine(b, c, r);
          dsts[c] = spare.data();
        }
        for (int c : group->jointComponents) {
          dsts[c] = b.dots[static_cast<size_t>(c)].data() + strides[static_cast<size_t>(c)] * r;
          ends[c] = width;
        }
        const int32_t status = HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, ends, starts,
                                                  static_cast<int32_t>(line), group->handle);
        if (status != 0) {
          failure.Set("HT2BinaryComponent (line " + std::to_string(y0 + r) +
                      ") failed: " + DescribeStatus(status));
          break;
        }
      }
      clock.Add(&clock.halftone, t);
    };
  };

  // One component's dot rows of a band: coverage, then the plane file.
  auto planeTask = [&](int band, int c) {
    return [&, band, c] {
      const Clock::time_point t = Clock::now();
      const size_t stride = strides[static_cast<size_t>(c)];
      const uint8_t* dots = bandSets[band % 2].dots[static_cast<size_t>(c)].data();
      const int bits = binParm.components[c].outputBits;
      PngWriter* writer = planeWriters[static_cast<size_t>(c)].get();
      uint64_t sum = 0;
      for (int r = 0; r < rowsOf(band); ++r) {
        const uint8_t* row = dots + stride * static_cast<size_t>(r);
        if (bits == 1 || (doubleWidth && bits == 2)) {
          for (size_t i = 0; i < stride; ++i) sum += static_cast<uint64_t>(std::popcount(row[i]));
        } else {
          const int perByte = 8 / bits, mask = (1 << bits) - 1;
          for (size_t x = 0; x < pixels; ++x) {
            sum += static_cast<uint64_t>(
                row[x / static_cast<size_t>(perByte)] >>
                    (8 - bits * (static_cast<int>(x % static_cast<size_t>(perByte)) + 1)) &
                mask);
          }
        }
        if (writer != nullptr && !writer->WriteRow(row)) {
          failure.Set(writer->error());
          break;
        }
      }
      inkSums[static_cast<size_t>(c)] += sum;
      clock.Add(&clock.output, t);
    };
  };

  // Preview rows p0 ... p1 - 1 of a band (in preview rows from the band's top).
  auto previewTask = [&](int band, int p0, int p1) {
    return [&, band, p0, p1] {
      const Clock::time_point t = Clock::now();
      const BandBuffers& b = bandSets[band % 2];
      std::vector<const uint8_t*> dots(active.size());
      std::vector<size_t> inkStrides(active.size());
      for (int p = p0; p < p1; ++p) {
        for (size_t i = 0; i < active.size(); ++i) {
          const size_t c = static_cast<size_t>(active[i]);
          inkStrides[i] = strides[c];
          dots[i] = b.dots[c].data() + strides[c] * static_cast<size_t>(p * factor);
        }
        preview->RenderRow(
            dots.data(), inkStrides.data(), std::min(factor, rowsOf(band) - p * factor),
            previewBands[band % 2].data() + static_cast<size_t>(preview->width()) * 3 * p);
      }
      clock.Add(&clock.output, t);
    };
  };

  if (!render) readTask(0)();
  if (failure.Take(error)) return false;
  std::vector<std::function<void()>> tasks;
  // The preview rows of a band, in order, once they are all rendered.
  auto previewWriteTask = [&](int band) {
    return [&, band] {
      const Clock::time_point t = Clock::now();
      const int previewRows = (rowsOf(band) + factor - 1) / factor;
      const size_t rowBytes = static_cast<size_t>(preview->width()) * 3;
      for (int p = 0; p < previewRows; ++p) {
        if (!previewWriter.WriteRow(previewBands[band % 2].data() + rowBytes * p)) {
          failure.Set(previewWriter.error());
          break;
        }
      }
      clock.Add(&clock.output, t);
    };
  };

  // Phase p converts band p, halftones band p - 1, writes the planes and
  // renders the preview of band p - 2 and writes the preview of band p - 3.
  for (int phase = 0; phase < bandCount + 3; ++phase) {
    tasks.clear();
    const int halftoneBand = phase - 1, outputBand = phase - 2, previewBand = phase - 3;
    if (halftoneBand >= 0 && halftoneBand < bandCount) {
      for (const Group& g : groups) tasks.push_back(halftoneTask(halftoneBand, &g));
    }
    if (phase < bandCount) {
      const int rows = rowsOf(phase);
      const int runs = std::min(threads, rows);
      for (int t = 0; t < runs; ++t) {
        tasks.push_back(convertTask(phase, rows * t / runs, rows * (t + 1) / runs,
                                    objects.contexts[static_cast<size_t>(t)]));
      }
    }
    if (!render && phase + 1 < bandCount) tasks.push_back(readTask(phase + 1));
    if (preview && previewBand >= 0 && previewBand < bandCount) {
      tasks.push_back(previewWriteTask(previewBand));
    }
    if (outputBand >= 0 && outputBand < bandCount) {
      for (int c : active) tasks.push_back(planeTask(outputBand, c));
      const int previewRows = preview ? (rowsOf(outputBand) + factor - 1) / factor : 0;
      const int runs = std::min(threads, previewRows);
      for (int t = 0; t < runs; ++t) {
        tasks.push_back(
            previewTask(outputBand, previewRows * t / runs, previewRows * (t + 1) / runs));
      }
    }
    pool.Run(tasks);
    if (failure.Take(error)) return false;
    if (outputBand >= 0 && outputBand < bandCount && config.progress) {
      config.progress(outputBand * bandLines + rowsOf(outputBand), height);
    }
  }
  clock.Store(&result->seconds);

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
    const bool twoDots = doubleWidth && component.outputBits == 2;
    const uint32_t setLevels =
        config.set ? config.set->components[static_cast<size_t>(component.component)].levels : 0;
    const int full = FullDotValue(component.outputBits, setLevels, twoDots);
    const int levels = twoDots ? 2 : full > 0 ? full : (1 << component.outputBits) - 1;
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
