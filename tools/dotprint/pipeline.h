// The host's job, as a printer driver runs it: colour contexts and halftone
// handles set up from one JobSettings, then band by band colour conversion,
// halftoning, dot output and the preview, and at the end everything closed.
// Rows come from any RowSource and dots go to any DotSink, so a print filter
// drives the same code with a page of its raster stream and its own output.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chromexa.h"
#include "dotrune.h"
#include "dotsink.h"
#include "inkcoverage.h"
#include "jobsettings.h"
#include "paramsetcatalog.h"
#include "previewrenderer.h"
#include "rowsource.h"
#include "threadpool.h"

namespace dotprint {

// One band task as a worker ran it, for a benchmark's timeline.
struct TaskSpan {
  const char* stage = "";  // "read", "convert", "halftone", "output", "sink", "render", "write"
  int band = 0;
  int index = 0;              // the colour context, handle group, plane or preview part
  int worker = 0;             // the thread that ran it
  double start = 0, end = 0;  // seconds since the job started
};

struct PipelineConfig {
  JobSettings settings;             // as ChooseJob filled it
  const CatalogSet* set = nullptr;  // for the method of each component
  bool correctColours = false;      // colour correction (gamma, matching table) before conversion
  int threads = 1;
  int bandLines = 64;
  // Bands in flight; 0 lets the pipeline choose (benchmarks try others; the
  // output is the same).
  int slots = 0;
  // Halftone handles, each a chain of bands; 0 lets the pipeline choose.
  // Fewer than the component groups put several groups on one handle.
  int halftoneChains = 0;
  std::string planeDir;     // empty: no dot plane files written
  DotSink* sink = nullptr;  // also receives the dots, when set
  std::string previewPath;  // empty: no preview
  int previewWidth = 1200;
  bool rawDots = false;  // preview the dots at 1:1 (up to previewWidth), not the print as seen
  // The source's channels are ink amounts, one per ink plane: the colour
  // conversion is skipped and they go straight to the halftone.
  bool deviceInk = false;
  std::function<void(int linesDone, int lines)> progress;
  // Asked after every band; true ends the job with "cancelled".
  std::function<bool()> cancelled;
  // When set, receives every band task as it ran, in no particular order (a
  // benchmark's timeline); nothing else changes.
  std::vector<TaskSpan>* timeline = nullptr;
};

struct ComponentResult {
  int component = 0;
  std::string ink;
  int outputBits = 0;
  uint32_t methodCode = 0;
  double coverage = 0;  // percent of the full ink amount of every dot position
  std::string planePath;
};

// Wall seconds of set-up, closing and the whole job; the band stages
// overlap, so theirs are busy seconds summed over the threads.
struct StageTimes {
  double setup = 0, close = 0, total = 0;
  double read = 0, convert = 0, halftone = 0, output = 0;
};

struct PipelineResult {
  int outputMode = 0;       // what WC4InitColorConversion reported
  std::string profileName;  // what WC4GetProfileName reported
  int halftoneResult = 0;   // what HT2Init / HT2InitComponent reported
  bool componentInit = false;
  bool matricesExported = false;
  int32_t hsMatrixSize = 0, matrixSize = 0;
  int handles = 0;
  std::vector<ComponentResult> components;
  int previewWidth = 0, previewHeight = 0;
  int bandLines = 0;  // lines per band as run (at most the page's height)
  StageTimes seconds;
};

// One job. Run may be called once.
class Pipeline {
 public:
  explicit Pipeline(const PipelineConfig& config);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Runs the job on `source`. False with *error naming the failing call and
  // its status, or the failing file.
  bool Run(RowSource& source, PipelineResult* result, std::string* error);

 private:
  using Clock = std::chrono::steady_clock;

  // Components halftoned through one handle.
  struct Group {
    std::vector<int> lineComponents;   // one by one with HT2Binary
    std::vector<int> jointComponents;  // together with HT2BinaryComponent
    HalftoneHandle* handle = nullptr;
  };
  // Bytes that are not cleared when they are made, unless asked: the stage
  // that fills them writes every byte a later stage reads, and their pages
  // are first touched by the worker that fills them, not all at set-up.
  class Bytes {
   public:
    bool Allocate(size_t size, bool zeroed);
    uint8_t* data() const { return bytes_.get(); }

   private:
    struct Free {
      void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Free> bytes_;
  };
  // One band's rows at every stage.
  struct BandBuffers {
    Bytes rgb;                // the rows read (sources that cannot render rows)
    std::vector<Bytes> ink;   // per colour plane
    std::vector<Bytes> dots;  // per component; cleared, so the bits past a row's end stay 0
    Bytes preview;            // preview rows
  };
  // The first error of the job, from whichever task meets it.
  class FirstError {
   public:
    void Set(std::string message);
    bool Take(std::string* error);
    bool failed() const { return failed_; }

   private:
    std::mutex mutex_;
    std::string message_;
    std::atomic<bool> failed_{false};
  };
  // One stage of one band as a worker runs it. Kinds in the order the
  // workers prefer them: the serial chains (reading, each handle's
  // halftoning, the preview file) first, so that none of them waits.
  enum class Stage { kRead, kHalftone, kWritePreview, kOutput, kSink, kRenderPreview, kConvert };
  static constexpr int kStages = 7;
  struct Task {
    Stage stage = Stage::kRead;
    int band = 0;
    int index = 0;  // the worker, group, plane or preview part
  };
  // Which stages of which bands are done, running or ready (RunBands').
  struct Schedule;

  // Set-up, in this order.
  bool SetUpColor(std::string* error);
  bool SetUpHalftone(std::string* error);
  bool FindJointPairs(const std::vector<int>& joint, std::vector<std::vector<int>>* pairs,
                      std::string* error) const;
  bool HandMatricesOver(std::string* error);
  bool SetUpBands(std::string* error);
  bool OpenOutputs(std::string* error);
  // The bands, each stage as soon as what it needs is done.
  bool RunBands(std::string* error);
  void WorkBands(Schedule& s, int worker);
  void RunTask(const Task& task);
  bool Finish(Schedule& s, const Task& task);
  int Issue(Schedule& s);
  int ConvertRuns(int band) const;
  int PreviewRuns(int band) const;
  BandBuffers& SlotOf(int band) { return bands_[static_cast<size_t>(band % slots_)]; }
  bool Close(std::string* error);

  // The stages: each works on one band's buffers.
  void ReadBand(int band);
  void ConvertLines(int band, int r0, int r1, int worker);
  void HalftoneBand(int band, const Group& group);
  void OutputPlane(int band, size_t plane);
  void SinkBand(int band);
  void RenderPreview(int band, int p0, int p1);
  void WritePreview(int band);

  int RowsOf(int band) const;
  const uint8_t* InkLine(const BandBuffers& b, int c, int r) const;
  void AddTime(std::atomic<int64_t>* stage, Clock::time_point since);
  int16_t CloseContexts();
  void CloseHandles();

  const PipelineConfig& config_;
  const JobSettings& settings_;
  ThreadPool pool_;
  RowSource* source_ = nullptr;
  PipelineResult* result_ = nullptr;
  Clock::time_point start_;
  int width_ = 0, height_ = 0, channels_ = 0;
  size_t pixels_ = 0;

  std::vector<ColorContext*> contexts_;  // one per thread
  // Each worker's rows for the gray/RGB expansion, the converted RGB and the
  // corrected colours, kept from band to band.
  struct ConvertScratch {
    std::vector<uint8_t> rendered, scratch, converted, corrected;
  };
  std::vector<ConvertScratch> convertScratch_;  // as contexts_
  int mode_ = 0, planes_ = 0, colorChannels_ = 0;

  BinParm binParm_{};
  std::vector<Group> groups_;
  std::vector<int> active_;  // halftoned components, ascending
  bool componentInit_ = false, doubleWidth_ = false;

  int factor_ = 1, bandLines_ = 0, bandCount_ = 0;
  std::vector<size_t> strides_;  // dot row bytes per component
  int slots_ = 1;
  std::vector<BandBuffers> bands_;  // band n in bands_[n % slots_]
  std::vector<uint8_t> zeroLine_;
  std::vector<double> inkSums_;        // ink amounts per component
  std::vector<InkCoverage> coverage_;  // per halftoned component, as active_

  std::unique_ptr<DotSink> planeFiles_;
  std::vector<DotSink*> sinks_;
  std::unique_ptr<PreviewRenderer> preview_;
  PngWriter previewWriter_;

  FirstError failure_;
  // Busy time of each stage, summed over the tasks that ran it.
  std::atomic<int64_t> readNs_{0}, convertNs_{0}, halftoneNs_{0}, outputNs_{0};
};

// Pipeline(config).Run(source, result, error).
bool RunPipeline(RowSource& source, const PipelineConfig& config, PipelineResult* result,
                 std::string* error);

// "ERR_FILEIO (-138): the database cannot be opened or read, or an entry is missing".
std::string DescribeStatus(int32_t status);

}  // namespace dotprint
