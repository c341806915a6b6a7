// Command line of dotprint: what to print, how, and where the results go;
// and the JobSettings record the job options fill.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commandline.h"
#include "imagelimits.h"
#include "jobsettings.h"
#include "paramsetcatalog.h"

namespace dotprint {

struct Options {
  std::string input;  // empty: the built-in test chart
  std::string outputDir = "out";
  std::string previewPath;  // default: <outputDir>/preview.png
  std::string summaryPath;  // default: <outputDir>/summary.json
  std::string database;     // default: the sample database
  std::string databaseDir;  // overrides the directory part of `database`
  bool writePlanes = true;
  bool writePreview = true;
  bool rawDots = false;  // preview the dots at 1:1 instead of the print as seen
  bool list = false;
  bool help = false;
  bool version = false;
  bool quiet = false;
  int threads = 0;  // 0: one per core
  int bandLines = 64;
  int chartWidth = 2400, chartHeight = 1600;
  int previewWidth = 1200;
  ImageLimits limits;  // what an input image may need

  // Job: what selects the parameter set ...
  std::optional<int> model, printMode, modeFlag, inks, bits;
  std::optional<uint32_t> method;  // every halftoned ink uses this method code
  std::optional<uint32_t> setId;
  std::optional<int> selectorA, selectorB, selectorC, selectorD, selectorE;
  // ... and what adjusts the colour.
  int resolutionX = 600, resolutionY = 600;
  bool doubleWidth = false;  // print at twice the horizontal resolution
  int brightness = 0;
  int balance[4] = {0, 0, 0, 0};
  int gamma10 = 14;  // input gamma x 10
  std::optional<int> adjustMode;
  std::optional<int> matching;  // given: colour correction through that matching table
  bool rgbOutput = false;
  bool deviceInk = false;  // the image holds ink amounts (deviceink.h)
};

// Parses argv[1...]. False with *error saying which argument is wrong.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

std::string HelpText(const std::string& defaultDatabase);

// Every option ParseOptions takes, for the test that --help names them all.
const std::vector<cli::OptionDef>& OptionTable();

// The chosen model and set of the catalog and the settings that select them.
struct JobChoice {
  const CatalogModel* model = nullptr;
  const CatalogSet* set = nullptr;
  JobSettings settings;
  std::string note;  // when --method changed the set: which one and why, for standard error
};

// Picks the model (the first one unless given) and its first set that has
// the requested identifier, print mode, mode flag, ink count and bit depth,
// and fills the settings: identifier fields, resolutions, colour adjustments,
// line width, database name and directory. `databaseName` and
// `databaseDir` must outlive the settings (the record points at the
// directory). False with *error when no set matches; the message lists what
// the model offers.
bool ChooseJob(const Options& options, const Catalog& catalog, int lineWidth,
               const std::string& databaseName, const std::string& databaseDir, JobChoice* choice,
               std::string* error);

}  // namespace dotprint
