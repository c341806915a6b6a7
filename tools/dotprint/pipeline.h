// The host's job, as a printer driver runs it: colour contexts and halftone
// handles set up from one JobSettings, then band by band colour conversion,
// halftoning, dot planes and the preview, and at the end everything closed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jobsettings.h"
#include "paramsetcatalog.h"
#include "rowsource.h"

namespace dotprint {

struct PipelineConfig {
  JobSettings settings;             // as ChooseJob filled it
  const CatalogSet* set = nullptr;  // for the method of each component
  int threads = 1;
  int bandLines = 64;
  std::string planeDir;     // empty: no dot planes written
  std::string previewPath;  // empty: no preview
  int previewWidth = 1200;
  std::function<void(int linesDone, int lines)> progress;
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
  int outputMode = 0;      // what WC4InitColorConversion reported
  int halftoneResult = 0;  // what HT2Init / HT2InitComponent reported
  bool componentInit = false;
  bool matricesExported = false;
  int32_t hsMatrixSize = 0, matrixSize = 0;
  int handles = 0;
  std::vector<ComponentResult> components;
  int previewWidth = 0, previewHeight = 0;
  StageTimes seconds;
};

// Runs the job on `source`. False with *error naming the failing call and
// its status, or the failing file.
bool RunPipeline(RowSource& source, const PipelineConfig& config, PipelineResult* result,
                 std::string* error);

// "ERR_FILEIO (-138): the database cannot be opened or read, or an entry is missing".
std::string DescribeStatus(int32_t status);

}  // namespace dotprint
