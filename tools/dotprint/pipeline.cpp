// The band pipeline: every stage of a band is a task that a worker runs as
// soon as what it needs is done, so no stage waits for an unrelated one. A
// band is read (files only), converted (its lines split among the workers,
// each worker's lines through its own colour context, band after band),
// halftoned (one task per component group, each with its own halftone
// handle, bands in order; with fewer threads than groups, groups share
// handles), and then its planes are written and counted, its
// preview rendered (split among the workers) and written, each output in
// band order. Bands go round a ring of buffer slots: a band's slot is taken
// again once every stage of the band is done. No context, handle, sink or
// writer is ever used by two threads at once, and each sees the same calls
// in the same order whatever the timing, so the output does not depend on it.
#include "pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "deviceink.h"
#include "halftone/methodfacts.h"
#include "inks.h"
#include "planefiles.h"
#include "profilename.h"

namespace dotprint {
namespace {

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string CallFailed(const std::string& call, int32_t status) {
  return call + " failed: " + DescribeStatus(status);
}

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

bool Pipeline::Bytes::Allocate(size_t size, bool zeroed) {
  void* p =
      zeroed ? std::calloc(std::max<size_t>(size, 1), 1) : std::malloc(std::max<size_t>(size, 1));
  bytes_.reset(static_cast<uint8_t*>(p));
  return p != nullptr;
}

void Pipeline::Bytes::Free::operator()(uint8_t* p) const { std::free(p); }

void Pipeline::FirstError::Set(std::string message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (message_.empty()) message_ = std::move(message);
  failed_ = true;
}

bool Pipeline::FirstError::Take(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (message_.empty()) return false;
  *error = message_;
  return true;
}

Pipeline::Pipeline(const PipelineConfig& config)
    : config_(config), settings_(config.settings), pool_(std::max(1, config.threads)) {}

// Contexts and handles are closed on every way out.
Pipeline::~Pipeline() {
  (void)CloseContexts();
  CloseHandles();
}

int16_t Pipeline::CloseContexts() {
  int16_t first = 0;
  for (ColorContext*& c : contexts_) {
    if (c == nullptr) continue;
    const int16_t status = WC4Close(c);
    if (first == 0) first = status;
    c = nullptr;
  }
  contexts_.clear();
  return first;
}

void Pipeline::CloseHandles() {
  for (Group& g : groups_) {
    if (g.handle != nullptr) HT2Close(g.handle);
    g.handle = nullptr;
  }
}

void Pipeline::AddTime(std::atomic<int64_t>* stage, Clock::time_point since) {
  *stage += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since).count();
}

int Pipeline::RowsOf(int band) const { return std::min(bandLines_, height_ - band * bandLines_); }

// The ink plane that feeds component c at line r of a band.
const uint8_t* Pipeline::InkLine(const BandBuffers& b, int c, int r) const {
  const int plane = mode_ == MODE_MONO ? 3 : c;
  if (plane >= planes_) return zeroLine_.data();
  return b.ink[static_cast<size_t>(plane)].data() + pixels_ * static_cast<size_t>(r);
}

bool RunPipeline(RowSource& source, const PipelineConfig& config, PipelineResult* result,
                 std::string* error) {
  Pipeline pipeline(config);
  return pipeline.Run(source, result, error);
}

bool Pipeline::Run(RowSource& source, PipelineResult* result, std::string* error) {
  start_ = Clock::now();
  source_ = &source;
  result_ = result;
  width_ = source.width();
  height_ = source.height();
  channels_ = source.channels();
  pixels_ = static_cast<size_t>(width_ > 0 ? width_ : 0);
  if (width_ < 1 || width_ > 32767) {
    *error = "the image is " + std::to_string(width_) +
             " pixels wide; the libraries take lines of 1 to 32767 pixels";
    return false;
  }
  if (!SetUpColor(error) || !SetUpHalftone(error)) return false;
  if (result_->halftoneResult == 0) return HandMatricesOver(error);
  if (groups_.size() == 1 && groups_[0].lineComponents.empty() &&
      groups_[0].jointComponents.empty()) {
    *error = "the parameter set halftones no component";
    return false;
  }
  if (!SetUpBands(error) || !OpenOutputs(error)) return false;
  result_->seconds.setup = Since(start_);
  if (!RunBands(error)) return false;
  return Close(error);
}

// Colour: one context per worker thread, all set up at once (they are
// independent), their results then taken in order.
bool Pipeline::SetUpColor(std::string* error) {
  const size_t count = static_cast<size_t>(pool_.threads());
  contexts_.assign(count, nullptr);
  std::vector<int16_t> inits(count, 0), modes(count, 0);
  std::vector<std::function<void()>> tasks;
  for (size_t t = 0; t < count; ++t) {
    tasks.push_back([this, t, &inits, &modes] {
      inits[t] = WC4Init(&contexts_[t], &settings_);
      if (inits[t] >= 0 && inits[t] <= 1)
        modes[t] = WC4InitColorConversion(contexts_[t], INPUT_DIRECT, nullptr);
    });
  }
  pool_.Run(tasks);
  for (size_t t = 0; t < count; ++t) {
    // A context whose set-up failed is not one to close.
    if (inits[t] < 0) contexts_[t] = nullptr;
  }
  for (size_t t = 0; t < count; ++t) {
    const int16_t status = inits[t];
    if (status < 0) {
      *error = CallFailed("WC4Init", status);
      return false;
    }
    if (status > 1) {
      *error = "WC4Init: the parameter set table has format kind " + std::to_string(status) +
               ", which the colour library does not read";
      return false;
    }
    if (modes[t] < 0) {
      *error = CallFailed("WC4InitColorConversion", modes[t]);
      return false;
    }
    mode_ = modes[t];
  }
  if (mode_ != MODE_MONO && mode_ != MODE_RGB && mode_ != MODE_CMYK && mode_ != MODE_INK6 &&
      mode_ != MODE_INK7) {
    *error = "WC4InitColorConversion reported output mode " + std::to_string(mode_) +
             ", which has no line conversion";
    return false;
  }
  result_->outputMode = mode_;
  convertScratch_.resize(contexts_.size());
  result_->profileName = ProfileNameOf(contexts_.front());
  planes_ = PlanesOfMode(mode_);
  colorChannels_ = mode_ == MODE_MONO ? 1 : mode_;
  if (config_.deviceInk && channels_ != colorChannels_) {
    *error = "the device image has " + std::to_string(channels_) +
             " channel(s); the parameter set prints " + std::to_string(colorChannels_) + " ink(s)";
    return false;
  }
  return true;
}

// Halftone: which components are halftoned, how they group, one handle per group.
bool Pipeline::SetUpHalftone(std::string* error) {
  std::memset(&binParm_, 0, sizeof binParm_);
  const int16_t binStatus = HT2GetBinParm(BINPARM_DETAIL_SELECTOR, &settings_, &binParm_);
  if (binStatus != 0) {
    *error = CallFailed("HT2GetBinParm", binStatus);
    return false;
  }
  std::vector<int> joint;  // the components of joint methods, until they are paired
  for (int c = 0; c < 8; ++c) {
    if (binParm_.components[c].outputBits == 0) continue;
    active_.push_back(c);
    const uint32_t code =
        config_.set ? config_.set->components[static_cast<size_t>(c)].methodCode : 0;
    const dotrune::MethodFacts* facts = dotrune::FactsOfMethodCode(code);
    if (facts != nullptr && facts->group) {
      joint.push_back(c);
    } else {
      Group g;
      g.lineComponents.push_back(c);
      groups_.push_back(g);
    }
  }
  if (!joint.empty()) {
    std::vector<std::vector<int>> pairs;
    if (!FindJointPairs(joint, &pairs, error)) return false;
    for (const std::vector<int>& members : pairs) {
      Group g;
      g.jointComponents = members;
      groups_.push_back(g);
    }
  }
  componentInit_ = !joint.empty();
  // With fewer threads than chains the groups share handles: each handle
  // halftones its members' lines in one HT2BinaryComponent call, which
  // diffuses two components in one pass where their methods can, with the
  // same dots. On one thread that is the whole page's halftoning on one
  // handle; with as many threads as groups, a chain per group keeps them
  // all halftoning, which is faster on the benchmark page from 4 threads.
  const size_t chains = config_.halftoneChains > 0
                            ? static_cast<size_t>(config_.halftoneChains)
                            : std::min(groups_.size(), static_cast<size_t>(pool_.threads()));
  if (chains < groups_.size()) {
    std::vector<Group> merged(chains);
    for (size_t i = 0; i < groups_.size(); ++i) {
      std::vector<int>& members = merged[i * chains / groups_.size()].jointComponents;
      members.insert(members.end(), groups_[i].lineComponents.begin(),
                     groups_[i].lineComponents.end());
      members.insert(members.end(), groups_[i].jointComponents.begin(),
                     groups_[i].jointComponents.end());
    }
    for (Group& g : merged) std::sort(g.jointComponents.begin(), g.jointComponents.end());
    groups_ = merged;
    componentInit_ = true;
  }
  result_->componentInit = componentInit_;

  // At twice the horizontal resolution each pixel's two bits are two dots.
  doubleWidth_ = 2 * static_cast<int>(settings_.resolutionA) == settings_.resolutionC;

  // The matrix query job names no halftoned component in its bin parameters.
  if (groups_.empty()) groups_.push_back(Group());
  for (Group& g : groups_) {
    int16_t status = HT2Open(&g.handle);
    if (status != 0) {
      g.handle = nullptr;
      *error = CallFailed("HT2Open", status);
      return false;
    }
  }
  // The handles set up at once, as the contexts are; results in order.
  std::vector<int32_t> inits(groups_.size(), 0);
  std::vector<std::function<void()>> tasks;
  for (size_t i = 0; i < groups_.size(); ++i) {
    tasks.push_back([this, i, &inits] {
      HalftoneHandle* handle = groups_[i].handle;
      inits[i] =
          componentInit_ ? HT2InitComponent(&settings_, handle) : HT2Init(&settings_, handle);
    });
  }
  pool_.Run(tasks);
  for (const int32_t init : inits) {
    if (init < 0) {
      *error = CallFailed(componentInit_ ? "HT2InitComponent" : "HT2Init", init);
      bool pairs = !active_.empty();
      for (int c : active_) pairs = pairs && binParm_.components[c].outputBits == 2;
      if (init == ERR_INVALID && pairs && !doubleWidth_) {
        *error +=
            "\n(every halftoned ink of this set prints 2-bit dots: if they are dot pairs, "
            "the job needs --double-width)";
      }
      return false;
    }
    result_->halftoneResult = init;
  }
  result_->handles = static_cast<int>(groups_.size());
  return true;
}

// Which joint components are halftoned together. The pairs live in the
// components' tables; the library shows them through HT2BinaryComponent,
// which processes both members of a pair over the union of their two runs
// and hands that union back in both members' run bounds. So one pixel line on
// a throwaway handle, each joint component with a run of its own, tells
// the partners apart. Components that share no run stay alone.
bool Pipeline::FindJointPairs(const std::vector<int>& joint, std::vector<std::vector<int>>* pairs,
                              std::string* error) const {
  const int count = static_cast<int>(joint.size());
  if (width_ < count) {  // too narrow to give each component a run: keep them together
    pairs->push_back(joint);
    return true;
  }
  HalftoneHandle* probe = nullptr;
  const int16_t opened = HT2Open(&probe);
  if (opened != 0) {
    *error = CallFailed("HT2Open", opened);
    return false;
  }
  const int32_t init = HT2InitComponent(&settings_, probe);
  if (init < 0) {
    HT2Close(probe);
    *error = CallFailed("HT2InitComponent", init);
    return false;
  }
  const std::vector<uint8_t> zero(pixels_, 0);
  std::vector<std::vector<uint8_t>> spare(8);
  const uint8_t* srcs[8] = {};
  uint8_t* dsts[8] = {};
  int32_t starts[8] = {}, ends[8] = {};
  for (int c = 0; c < 8; ++c) {
    if (binParm_.components[c].outputBits == 0) continue;
    spare[static_cast<size_t>(c)].assign(pixels_ * 8, 0);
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

// The set hands its dither matrices to the host instead of halftoning.
bool Pipeline::HandMatricesOver(std::string* error) {
  result_->matricesExported = true;
  result_->hsMatrixSize = HT2GetHSDitherMatrixSize(groups_[0].handle);
  result_->matrixSize = HT2GetDitherMatrixSize(groups_[0].handle);
  CloseHandles();
  const int16_t closed = CloseContexts();
  if (closed != 0) {
    *error = CallFailed("WC4Close", closed);
    return false;
  }
  result_->seconds.setup = result_->seconds.total = Since(start_);
  return true;
}

// The ring of band slots, band n in slot n % slots_: while band n is
// converted, earlier ones are halftoned and written, each into buffers the
// others do not touch.
bool Pipeline::SetUpBands(std::string* error) {
  for (int c : active_) {
    const int bits = binParm_.components[c].outputBits;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8) {
      *error = "HT2GetBinParm reports " + std::to_string(bits) + " bits for component " +
               std::to_string(c) + "; dot planes take 1, 2, 4 or 8";
      return false;
    }
  }
  factor_ =
      config_.previewPath.empty() ? 1 : PreviewRenderer::FactorFor(width_, config_.previewWidth);
  if (!config_.previewPath.empty() && !config_.rawDots)
    factor_ = std::max(factor_, PreviewRenderer::ViewingFactor(settings_.resolutionA));
  bandLines_ = (std::max(config_.bandLines, factor_) + factor_ - 1) / factor_ * factor_;
  // A band never holds more lines than the page: a wide preview factor on a
  // short page would otherwise size the buffers for lines that do not exist.
  bandLines_ = std::min(bandLines_, height_);
  result_->bandLines = bandLines_;
  bandCount_ = (height_ + bandLines_ - 1) / bandLines_;
  strides_.assign(8, 0);
  for (int c : active_) {
    strides_[static_cast<size_t>(c)] =
        (pixels_ * static_cast<size_t>(binParm_.components[c].outputBits) + 7) / 8;
  }
  // One slot is enough for one thread, which finishes a band before it
  // starts the next. With more, the next bands are read and converted while
  // earlier ones are halftoned and written; the halftone chains drift apart
  // (the fastest may be many bands ahead of the slowest, whose band holds
  // its slot), so colour runs ahead as far as the ring's memory allows.
  const size_t lines = static_cast<size_t>(bandLines_);
  size_t slotBytes = pixels_ * lines * static_cast<size_t>(mode_ == MODE_MONO ? 1 : planes_);
  if (!source_->CanRenderRows()) slotBytes += pixels_ * lines * static_cast<size_t>(channels_);
  for (int c : active_) slotBytes += strides_[static_cast<size_t>(c)] * lines;
  constexpr size_t kRingBytes = size_t{24} << 20;
  const int threads = pool_.threads();
  slots_ = config_.slots;
  if (slots_ < 1) {
    const size_t fit = kRingBytes / std::max<size_t>(slotBytes, 1);
    slots_ = threads == 1 ? 1
                          : std::max(4, static_cast<int>(std::min<size_t>(
                                            fit, static_cast<size_t>(4 + 2 * threads))));
  }
  slots_ = std::min(slots_, bandCount_);
  bands_.resize(static_cast<size_t>(slots_));
  bool allocated = true;
  for (BandBuffers& b : bands_) {
    // Rendered rows go straight from each conversion's own scratch.
    if (!source_->CanRenderRows())
      allocated =
          allocated && b.rgb.Allocate(pixels_ * static_cast<size_t>(channels_) * lines, false);
    b.ink.resize(static_cast<size_t>(planes_));
    for (int p = 0; p < planes_; ++p) {
      // Black only reads and writes plane 3.
      if (mode_ != MODE_MONO || p == 3)
        allocated = allocated && b.ink[static_cast<size_t>(p)].Allocate(pixels_ * lines, false);
    }
    b.dots.resize(8);
    for (int c : active_) {
      allocated = allocated && b.dots[static_cast<size_t>(c)].Allocate(
                                   strides_[static_cast<size_t>(c)] * lines, true);
    }
  }
  if (!allocated) {
    *error = "out of memory for " + std::to_string(slots_) + " bands of " +
             std::to_string(bandLines_) + " lines";
    return false;
  }
  zeroLine_.assign(pixels_, 0);
  inkSums_.assign(8, 0.0);
  return true;
}

bool Pipeline::OpenOutputs(std::string* error) {
  DotLayout layout;
  layout.width = width_;
  layout.height = height_;
  layout.dpiX = settings_.resolutionA;
  layout.dpiY = settings_.resolutionB;
  std::vector<PreviewInk> previewInks;
  for (int c : active_) {
    const int bits = binParm_.components[c].outputBits;
    const CatalogComponent* set =
        config_.set ? &config_.set->components[static_cast<size_t>(c)] : nullptr;
    const Ink ink = InkOf(c, colorChannels_);
    const bool twoDots = doubleWidth_ && bits == 2;
    previewInks.push_back({bits, ink.color, twoDots,
                           FullDotValue(bits, set ? set->levels : 0, twoDots),
                           twoDots && set != nullptr && (set->flags & 1) != 0});
    coverage_.emplace_back(previewInks.back(), width_);

    ComponentResult component;
    component.component = c;
    component.ink = ink.name;
    component.outputBits = bits;
    component.methodCode = set ? set->methodCode : 0;
    if (!config_.planeDir.empty())
      component.planePath = PlaneFiles::PathOf(config_.planeDir, c, ink.name);
    result_->components.push_back(component);
    layout.planes.push_back({c, ink.name, bits, twoDots, ink.color, component.planePath});
  }
  if (!config_.planeDir.empty()) {
    planeFiles_ = std::make_unique<PlaneFiles>();
    sinks_.push_back(planeFiles_.get());
  }
  if (config_.sink != nullptr) sinks_.push_back(config_.sink);
  for (DotSink* sink : sinks_) {
    if (!sink->Open(layout, error)) return false;
  }
  if (!config_.previewPath.empty()) {
    preview_ = std::make_unique<PreviewRenderer>(width_, height_, factor_, previewInks);
    if (!previewWriter_.OpenRgb(config_.previewPath, preview_->width(), preview_->height())) {
      *error = previewWriter_.error();
      return false;
    }
    // Preview rows of each slot's band.
    for (BandBuffers& b : bands_) {
      if (!b.preview.Allocate(static_cast<size_t>(preview_->width()) * 3 *
                                  static_cast<size_t>((bandLines_ + factor_ - 1) / factor_),
                              false)) {
        *error = "out of memory for the preview rows";
        return false;
      }
    }
    result_->previewWidth = preview_->width();
    result_->previewHeight = preview_->height();
  }
  return true;
}

void Pipeline::ReadBand(int band) {
  const Clock::time_point t = Clock::now();
  if (!source_->ReadRows(SlotOf(band).rgb.data(), RowsOf(band))) {
    const std::string where = source_->name().empty()
                                  ? source_->kind() + " input"
                                  : source_->name() + " (" + source_->kind() + ")";
    failure_.Set(where + ", rows from " + std::to_string(band * bandLines_) + ": " +
                 source_->error());
  }
  AddTime(&readNs_, t);
}

// Colour conversion of lines r0 ... r1 - 1 of a band with one context.
void Pipeline::ConvertLines(int band, int r0, int r1, int worker) {
  const Clock::time_point t = Clock::now();
  BandBuffers& b = SlotOf(band);
  const int y0 = band * bandLines_;
  const size_t rowBytes = pixels_ * static_cast<size_t>(channels_);
  ColorContext* context = contexts_[static_cast<size_t>(worker)];
  ConvertScratch& rows = convertScratch_[static_cast<size_t>(worker)];
  // Row r0 of the read band, or the rows rendered here.
  const uint8_t* first = b.rgb.data() + rowBytes * static_cast<size_t>(r0);
  if (source_->CanRenderRows()) {
    rows.rendered.resize(rowBytes * static_cast<size_t>(r1 - r0));
    source_->RenderRows(y0 + r0, r1 - r0, rows.rendered.data());
    first = rows.rendered.data();
  }
  std::vector<uint8_t>& scratch = rows.scratch;
  std::vector<uint8_t>& converted = rows.converted;
  std::vector<uint8_t>& corrected = rows.corrected;
  scratch.resize(pixels_ * 3);
  converted.resize(pixels_ * 3);
  corrected.resize(config_.correctColours ? pixels_ * 3 : 0);
  for (int r = r0; r < r1; ++r) {
    const uint8_t* row = first + rowBytes * static_cast<size_t>(r - r0);
    if (config_.deviceInk) {
      uint8_t* inkRows[8] = {};
      for (int p = 0; p < channels_; ++p) {
        const size_t plane = mode_ == MODE_MONO ? 3 : static_cast<size_t>(p);
        inkRows[p] = b.ink[plane].data() + pixels_ * static_cast<size_t>(r);
      }
      SplitDeviceRow(row, width_, channels_, inkRows);
      continue;
    }
    int channels = channels_;
    if (config_.correctColours) {
      // The host's colour correction: input gamma, then the matching table.
      for (size_t x = 0; x < pixels_ && channels_ == 1; ++x) {
        corrected[3 * x] = corrected[3 * x + 1] = corrected[3 * x + 2] = row[x];
      }
      (void)WC4BitmapColorCorrection(PF_RGB24, channels_ == 1 ? corrected.data() : row,
                                     corrected.data(), width_, 0, 0, context);
      row = corrected.data();
      channels = 3;
    }
    LineBuffers lines;
    std::memset(&lines, 0, sizeof lines);
    int16_t status = 0;
    const char* call = "WC4LineColorConversion";
    if (mode_ == MODE_MONO) {
      const uint8_t* gray = row;
      if (channels == 3) {
        // Luma with the Rec. 601 weights, rounded.
        for (size_t x = 0; x < pixels_; ++x) {
          scratch[x] = static_cast<uint8_t>(
              (77 * row[3 * x] + 151 * row[3 * x + 1] + 28 * row[3 * x + 2] + 128) >> 8);
        }
        gray = scratch.data();
      }
      lines.sourceFormat = PF_GRAY8;
      lines.source = gray;
      lines.planes[3] = b.ink[3].data() + pixels_ * static_cast<size_t>(r);
      status = WC4LineColorConversion(&lines, width_, 0, 0, 0, context);
    } else if (mode_ == MODE_RGB) {
      const uint8_t* rgb = row;
      if (channels == 1) {
        for (size_t x = 0; x < pixels_; ++x) {
          scratch[3 * x] = scratch[3 * x + 1] = scratch[3 * x + 2] = row[x];
        }
        rgb = scratch.data();
      }
      call = "WC4BitmapColorConversion";
      status = WC4BitmapColorConversion(PF_RGB24, PF_RGB24, rgb, converted.data(), width_, 0, 0, 0,
                                        context);
      // The printed colour's complements are the cyan, magenta and yellow amounts.
      for (int c = 0; c < 3 && status == 0; ++c) {
        uint8_t* plane = b.ink[static_cast<size_t>(c)].data() + pixels_ * static_cast<size_t>(r);
        for (size_t x = 0; x < pixels_; ++x) {
          plane[x] = static_cast<uint8_t>(255 - converted[3 * x + static_cast<size_t>(c)]);
        }
      }
    } else {
      lines.sourceFormat = channels == 3 ? PF_RGB24 : PF_GRAY8;
      lines.source = row;
      for (int p = 0; p < planes_; ++p) {
        lines.planes[p] = b.ink[static_cast<size_t>(p)].data() + pixels_ * static_cast<size_t>(r);
      }
      status = WC4LineColorConversion(&lines, width_, 0, 0, 0, context);
    }
    if (status != 0) {
      failure_.Set(std::string(call) + " (line " + std::to_string(y0 + r) +
                   ") failed: " + DescribeStatus(status));
      break;
    }
  }
  AddTime(&convertNs_, t);
}

// Halftoning of a whole band through one handle, its lines in order.
void Pipeline::HalftoneBand(int band, const Group& group) {
  const Clock::time_point t = Clock::now();
  BandBuffers& b = SlotOf(band);
  const int y0 = band * bandLines_;
  std::vector<uint8_t> spare(group.jointComponents.empty() ? 0 : pixels_);
  for (int r = 0; r < RowsOf(band); ++r) {
    const uint32_t line = static_cast<uint32_t>(y0 + r) & 0xFFFF;
    bool failed = false;
    for (int c : group.lineComponents) {
      uint8_t* dst = b.dots[static_cast<size_t>(c)].data() + strides_[static_cast<size_t>(c)] * r;
      const int32_t status = HT2Binary(InkLine(b, c, r), dst, LAYOUT_PLANAR, c, width_, 0, 0, 0, 0,
                                       0, line, group.handle);
      if (status != 0) {
        failure_.Set("HT2Binary (component " + std::to_string(c) + ", line " +
                     std::to_string(y0 + r) + ") failed: " + DescribeStatus(status));
        failed = true;
        break;
      }
    }
    if (failed) break;
    if (group.jointComponents.empty()) continue;
    // Every halftoned component needs lines; those of other handles get an empty run.
    const uint8_t* srcs[8] = {};
    uint8_t* dsts[8] = {};
    int32_t starts[8] = {}, ends[8] = {};
    for (int c : active_) {
      srcs[c] = InkLine(b, c, r);
      dsts[c] = spare.data();
    }
    for (int c : group.jointComponents) {
      dsts[c] = b.dots[static_cast<size_t>(c)].data() + strides_[static_cast<size_t>(c)] * r;
      ends[c] = width_;
    }
    const int32_t status = HT2BinaryComponent(srcs, dsts, LAYOUT_PLANAR, ends, starts,
                                              static_cast<int32_t>(line), group.handle);
    if (status != 0) {
      failure_.Set("HT2BinaryComponent (line " + std::to_string(y0 + r) +
                   ") failed: " + DescribeStatus(status));
      break;
    }
  }
  AddTime(&halftoneNs_, t);
}

// One component's dot rows of a band: coverage, then the per-plane sinks.
void Pipeline::OutputPlane(int band, size_t plane) {
  const Clock::time_point t = Clock::now();
  const size_t c = static_cast<size_t>(active_[plane]);
  const size_t stride = strides_[c];
  const uint8_t* dots = SlotOf(band).dots[c].data();
  const int rows = RowsOf(band);
  double sum = 0;
  for (int r = 0; r < rows; ++r)
    sum += coverage_[plane].RowSum(dots + stride * static_cast<size_t>(r));
  inkSums_[c] += sum;
  std::string error;
  for (DotSink* sink : sinks_) {
    if (!sink->WritePlaneRows(plane, dots, stride, rows, &error)) {
      failure_.Set(error);
      break;
    }
  }
  AddTime(&outputNs_, t);
}

// Every plane of a band at once, for sinks that interleave them.
void Pipeline::SinkBand(int band) {
  const Clock::time_point t = Clock::now();
  std::vector<const uint8_t*> rows;
  std::vector<size_t> strides;
  for (int c : active_) {
    rows.push_back(SlotOf(band).dots[static_cast<size_t>(c)].data());
    strides.push_back(strides_[static_cast<size_t>(c)]);
  }
  std::string error;
  for (DotSink* sink : sinks_) {
    if (!sink->WriteBand(rows.data(), strides.data(), RowsOf(band), &error)) {
      failure_.Set(error);
      break;
    }
  }
  AddTime(&outputNs_, t);
}

// Preview rows p0 ... p1 - 1 of a band (in preview rows from the band's top).
void Pipeline::RenderPreview(int band, int p0, int p1) {
  const Clock::time_point t = Clock::now();
  BandBuffers& b = SlotOf(band);
  std::vector<const uint8_t*> dots(active_.size());
  std::vector<size_t> inkStrides(active_.size());
  for (int p = p0; p < p1; ++p) {
    for (size_t i = 0; i < active_.size(); ++i) {
      const size_t c = static_cast<size_t>(active_[i]);
      inkStrides[i] = strides_[c];
      dots[i] = b.dots[c].data() + strides_[c] * static_cast<size_t>(p * factor_);
    }
    preview_->RenderRow(dots.data(), inkStrides.data(),
                        std::min(factor_, RowsOf(band) - p * factor_),
                        b.preview.data() + static_cast<size_t>(preview_->width()) * 3 * p);
  }
  AddTime(&outputNs_, t);
}

// The preview rows of a band, in order, once they are all rendered.
void Pipeline::WritePreview(int band) {
  const Clock::time_point t = Clock::now();
  const int previewRows = (RowsOf(band) + factor_ - 1) / factor_;
  const size_t rowBytes = static_cast<size_t>(preview_->width()) * 3;
  for (int p = 0; p < previewRows; ++p) {
    if (!previewWriter_.WriteRow(SlotOf(band).preview.data() + rowBytes * p)) {
      failure_.Set(previewWriter_.error());
      break;
    }
  }
  AddTime(&outputNs_, t);
}

struct Pipeline::Schedule {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> ready[kStages];
  int running = 0;
  int idle = 0;  // workers waiting for a task
  bool stopped = false;
  bool cancelled = false;
  int bandsDone = 0;  // bands 0 ... bandsDone - 1 have every stage done
  // Per band: parts not yet done.
  std::vector<int> halftoneLeft, previewLeft, outputsLeft;
  // Written under the lock; a halftone chain reads it without, to go on
  // with its next band when that band's colour is done.
  std::vector<std::atomic<int>> convertLeft;
  std::vector<char> read;
  // A chain runs its bands in order, one at a time: its next band and whether
  // that band's task is out.
  struct Chain {
    int next = 0;
    bool out = false;
  };
  Chain reading, sinking, writing;
  std::vector<Chain> converting;             // per worker
  std::vector<Chain> halftoning;             // per group
  std::vector<Chain> outputs;                // per plane
  int nextRender = 0;                        // the first band whose preview parts are not out
  std::vector<std::vector<TaskSpan>> spans;  // per worker, when the timeline is kept
};

int Pipeline::ConvertRuns(int band) const {
  // Each worker's context converts its share of every band: which colours
  // a context saw before can matter to a table that inks white, so the
  // split depends on the thread count only.
  return std::min(pool_.threads(), RowsOf(band));
}

int Pipeline::PreviewRuns(int band) const {
  return std::min(pool_.threads(), (RowsOf(band) + factor_ - 1) / factor_);
}

void Pipeline::RunTask(const Task& task) {
  const int n = task.band;
  switch (task.stage) {
    case Stage::kRead:
      ReadBand(n);
      break;
    case Stage::kConvert: {
      const int rows = RowsOf(n), runs = ConvertRuns(n);
      ConvertLines(n, rows * task.index / runs, rows * (task.index + 1) / runs, task.index);
      break;
    }
    case Stage::kHalftone:
      HalftoneBand(n, groups_[static_cast<size_t>(task.index)]);
      break;
    case Stage::kOutput:
      OutputPlane(n, static_cast<size_t>(task.index));
      break;
    case Stage::kSink:
      SinkBand(n);
      break;
    case Stage::kRenderPreview: {
      const int rows = (RowsOf(n) + factor_ - 1) / factor_, runs = PreviewRuns(n);
      RenderPreview(n, rows * task.index / runs, rows * (task.index + 1) / runs);
      break;
    }
    case Stage::kWritePreview:
      WritePreview(n);
      break;
  }
}

// Puts out every task whose band's earlier stages are done (under the lock).
int Pipeline::Issue(Schedule& s) {
  const bool render = source_->CanRenderRows();
  int pushed = 0;
  auto push = [&s, &pushed](Stage stage, int band, int index) {
    s.ready[static_cast<int>(stage)].push_back({stage, band, index});
    ++pushed;
  };
  // A band may use its slot once the band that held it before is done.
  auto slotFree = [&](int band) { return band - slots_ < s.bandsDone; };
  if (!render && !s.reading.out && s.reading.next < bandCount_ && slotFree(s.reading.next)) {
    s.reading.out = true;
    push(Stage::kRead, s.reading.next, 0);
  }
  for (size_t t = 0; t < s.converting.size(); ++t) {
    Schedule::Chain& c = s.converting[t];
    // A worker with no lines in a short band passes it by.
    while (c.next < bandCount_ && static_cast<int>(t) >= ConvertRuns(c.next)) ++c.next;
    if (c.out || c.next >= bandCount_ || !slotFree(c.next)) continue;
    if (!render && !s.read[static_cast<size_t>(c.next)]) continue;
    c.out = true;
    push(Stage::kConvert, c.next, static_cast<int>(t));
  }
  for (size_t g = 0; g < s.halftoning.size(); ++g) {
    Schedule::Chain& c = s.halftoning[g];
    if (c.out || c.next >= bandCount_ || s.convertLeft[static_cast<size_t>(c.next)] > 0) continue;
    c.out = true;
    push(Stage::kHalftone, c.next, static_cast<int>(g));
  }
  auto halftoned = [&](int band) {
    return band < bandCount_ && s.halftoneLeft[static_cast<size_t>(band)] == 0;
  };
  for (size_t p = 0; p < s.outputs.size(); ++p) {
    Schedule::Chain& c = s.outputs[p];
    if (c.out || !halftoned(c.next)) continue;
    c.out = true;
    push(Stage::kOutput, c.next, static_cast<int>(p));
  }
  if (config_.sink != nullptr && !s.sinking.out && halftoned(s.sinking.next)) {
    s.sinking.out = true;
    push(Stage::kSink, s.sinking.next, 0);
  }
  if (preview_) {
    for (; halftoned(s.nextRender); ++s.nextRender) {
      for (int t = 0; t < PreviewRuns(s.nextRender); ++t)
        push(Stage::kRenderPreview, s.nextRender, t);
    }
    if (!s.writing.out && s.writing.next < bandCount_ &&
        s.previewLeft[static_cast<size_t>(s.writing.next)] == 0) {
      s.writing.out = true;
      push(Stage::kWritePreview, s.writing.next, 0);
    }
  }
  return pushed;
}

// Counts a task as done and reports the bands that are now complete, in
// order (under the lock); false when the job is cancelled.
bool Pipeline::Finish(Schedule& s, const Task& task) {
  const size_t n = static_cast<size_t>(task.band);
  auto advance = [](Schedule::Chain& c) {
    c.out = false;
    ++c.next;
  };
  switch (task.stage) {
    case Stage::kRead:
      s.read[n] = 1;
      advance(s.reading);
      break;
    case Stage::kConvert:
      --s.convertLeft[n];
      advance(s.converting[static_cast<size_t>(task.index)]);
      break;
    case Stage::kHalftone:
      --s.halftoneLeft[n];
      advance(s.halftoning[static_cast<size_t>(task.index)]);
      break;
    case Stage::kOutput:
      --s.outputsLeft[n];
      advance(s.outputs[static_cast<size_t>(task.index)]);
      break;
    case Stage::kSink:
      --s.outputsLeft[n];
      advance(s.sinking);
      break;
    case Stage::kRenderPreview:
      --s.previewLeft[n];
      break;
    case Stage::kWritePreview:
      --s.outputsLeft[n];
      advance(s.writing);
      break;
  }
  while (s.bandsDone < bandCount_ && s.outputsLeft[static_cast<size_t>(s.bandsDone)] == 0 &&
         s.halftoneLeft[static_cast<size_t>(s.bandsDone)] == 0) {
    const int band = s.bandsDone++;
    if (config_.progress) config_.progress(band * bandLines_ + RowsOf(band), height_);
    if (config_.cancelled && config_.cancelled()) {
      s.cancelled = s.stopped = true;
      return false;
    }
  }
  return true;
}

// One worker: takes the most urgent ready task until the page is done or stopped.
void Pipeline::WorkBands(Schedule& s, int worker) {
  static const char* const kNames[kStages] = {"read", "halftone", "write",  "output",
                                              "sink", "render",   "convert"};
  // Bands a halftone chain runs without reporting them: a bound, so that
  // their outputs and slots are not held back long.
  constexpr size_t kRunAhead = 8;
  std::vector<Task> done;  // the tasks run since the lock was last held
  done.reserve(kRunAhead);
  std::unique_lock<std::mutex> lock(s.mutex);
  while (!s.stopped && s.bandsDone < bandCount_) {
    Task task;
    bool found = false;
    for (std::deque<Task>& queue : s.ready) {
      if (queue.empty()) continue;
      task = queue.front();
      queue.pop_front();
      found = true;
      break;
    }
    if (!found) {
      if (s.running == 0) {  // nothing runs and nothing can: the schedule is broken
        failure_.Set("the band schedule stalled at band " + std::to_string(s.bandsDone));
        s.stopped = true;
        break;
      }
      ++s.idle;
      s.wake.wait(lock);
      --s.idle;
      continue;
    }
    ++s.running;
    lock.unlock();
    done.assign(1, task);
    for (;;) {
      const Task& current = done.back();
      const double begun = config_.timeline ? Since(start_) : 0;
      RunTask(current);
      if (config_.timeline) {
        s.spans[static_cast<size_t>(worker)].push_back({kNames[static_cast<int>(current.stage)],
                                                        current.band, current.index, worker, begun,
                                                        Since(start_)});
      }
      // A halftone chain whose next band's colour is done goes on with it
      // while the lock is busy, rather than queue up for the lock between
      // its bands; it reports its bands when it next gets the lock. Nobody
      // else puts out the chain's bands meanwhile: its task is still out.
      if (current.stage != Stage::kHalftone || lock.try_lock()) break;
      const int next = current.band + 1;
      if (done.size() >= kRunAhead || next >= bandCount_ || failure_.failed() ||
          s.convertLeft[static_cast<size_t>(next)].load(std::memory_order_acquire) != 0) {
        lock.lock();
        break;
      }
      done.push_back({Stage::kHalftone, next, current.index});
    }
    if (!lock.owns_lock()) lock.lock();
    --s.running;
    bool going = !failure_.failed();
    for (size_t i = 0; i < done.size() && going; ++i) going = Finish(s, done[i]);
    if (failure_.failed()) s.stopped = true;
    const int pushed = going && !s.stopped ? Issue(s) : 0;
    // This worker takes one of the new tasks itself: wake one sleeping
    // worker for each of the others, and all of them at the end. A worker
    // woken for nothing would only queue up for the lock.
    if (s.stopped || s.bandsDone == bandCount_) {
      s.wake.notify_all();
    } else {
      for (int w = std::min(pushed - 1, s.idle); w > 0; --w) s.wake.notify_one();
    }
  }
  s.wake.notify_all();
}

bool Pipeline::RunBands(std::string* error) {
  Schedule s;
  const size_t bands = static_cast<size_t>(bandCount_);
  s.convertLeft = std::vector<std::atomic<int>>(bands);
  s.previewLeft.resize(bands);
  s.outputsLeft.resize(bands);
  for (int n = 0; n < bandCount_; ++n) {
    const size_t i = static_cast<size_t>(n);
    s.convertLeft[i] = ConvertRuns(n);
    s.previewLeft[i] = preview_ ? PreviewRuns(n) : 0;
    s.outputsLeft[i] =
        static_cast<int>(active_.size()) + (config_.sink != nullptr ? 1 : 0) + (preview_ ? 1 : 0);
  }
  s.halftoneLeft.assign(bands, static_cast<int>(groups_.size()));
  s.read.assign(bands, 0);
  s.converting.resize(static_cast<size_t>(pool_.threads()));
  s.halftoning.resize(groups_.size());
  s.outputs.resize(active_.size());
  s.spans.resize(static_cast<size_t>(pool_.threads()));
  Issue(s);
  std::vector<std::function<void()>> workers;
  for (int t = 0; t < pool_.threads(); ++t) workers.push_back([this, &s, t] { WorkBands(s, t); });
  pool_.Run(workers);
  if (config_.timeline) {
    for (const std::vector<TaskSpan>& spans : s.spans)
      config_.timeline->insert(config_.timeline->end(), spans.begin(), spans.end());
  }
  if (failure_.Take(error)) return false;
  if (s.cancelled) {
    *error = "cancelled";
    return false;
  }
  StageTimes& st = result_->seconds;
  st.read = static_cast<double>(readNs_.load()) * 1e-9;
  st.convert = static_cast<double>(convertNs_.load()) * 1e-9;
  st.halftone = static_cast<double>(halftoneNs_.load()) * 1e-9;
  st.output = static_cast<double>(outputNs_.load()) * 1e-9;
  return true;
}

bool Pipeline::Close(std::string* error) {
  const Clock::time_point closing = Clock::now();
  for (DotSink* sink : sinks_) {
    if (!sink->Close(error)) return false;
  }
  if (preview_ && !previewWriter_.Close()) {
    *error = previewWriter_.error();
    return false;
  }
  for (size_t i = 0; i < result_->components.size(); ++i) {
    ComponentResult& component = result_->components[i];
    component.coverage =
        coverage_[i].Percent(inkSums_[static_cast<size_t>(component.component)], height_);
  }
  const int16_t closed = CloseContexts();
  CloseHandles();
  if (closed != 0) {
    *error = CallFailed("WC4Close", closed);
    return false;
  }
  result_->seconds.close = Since(closing);
  result_->seconds.total = Since(start_);
  return true;
}

}  // namespace dotprint
