// dotprint: prints an image (or the built-in test chart) through the colour
// and halftone libraries the way a host printer driver does.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "commandline.h"
#include "defaultdatabase.h"
#include "deviceink.h"
#include "joboptions.h"
#include "outputfiles.h"
#include "outputlock.h"
#include "paramsetcatalog.h"
#include "pipeline.h"
#include "planefiles.h"
#include "profilename.h"
#include "progressbar.h"
#include "rasterinput.h"
#include "rastersource.h"
#include "rowsource.h"
#include "summary.h"
#include "testchart.h"
#include "toolguard.h"

namespace {

// Returns the exit code so that a caller can leave with "return Fail(...)": 1 for a job that
// failed, 2 where the command line itself is at fault.
int Fail(const std::string& message, int code = 1) {
  std::cerr << "dotprint: " << message << "\n";
  return code;
}

int Run(int argc, char** argv) {
  using namespace dotprint;
  Options options;
  std::string error;
  // The range starts at argv + 1 to leave out the program name, so argc must be at least 1.
  if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    return Fail(error + "\n(dotprint --help shows the options)", 2);
  }
  if (options.help) {
    std::cout << HelpText(DefaultDatabase());
    return 0;
  }
  if (options.version) {
    std::cout << cli::VersionLine("dotprint") << "\n";
    return 0;
  }

  // Only the file name of the database is kept if a separate directory is given. "data/a.db" alone
  // gives directory "data" and name "a.db"; with the directory "other" the file read is
  // "other/a.db", and "data" is dropped.
  const std::filesystem::path database(options.database.empty() ? DefaultDatabase()
                                                                : options.database);
  const std::string databaseName = database.filename().string();
  std::string databaseDir = options.databaseDir;
  if (databaseDir.empty()) databaseDir = database.parent_path().string();
  // A bare file name leaves the directory empty, and the name is then used as it is, relative to
  // the working directory.
  const std::string databasePath =
      databaseDir.empty() ? databaseName
                          : (std::filesystem::path(databaseDir) / databaseName).string();
  toolsupport::NoteInput(databasePath);
  Catalog catalog;
  if (!ReadCatalog(databasePath, &catalog, &error)) {
    if (options.database.empty()) {
      error +=
          "\n(the sample database is made by the build: cmake --build <build dir> --target "
          "sample_database)";
    }
    return Fail(error);
  }

  // The listing returns before the output directory is created or locked, so it leaves an earlier
  // run's results alone.
  if (options.list) {
    std::cout << "Parameter sets of " << databasePath << ":\n";
    for (const CatalogModel& model : catalog.models) {
      std::cout << "model " << model.modelId << " (table kind " << model.kind << ", "
                << cli::Counted(model.sets.size(), "set") << ")\n";
      for (const CatalogSet& set : model.sets) {
        std::cout << DescribeSet(model, set,
                                 ProfileNameOfSet(model, set, databaseName, databaseDir));
      }
    }
    return 0;
  }

  // A raster file leaves the path below altogether: PrintRasterFile gets the whole catalogue, and
  // its return value becomes the exit code.
  if (!options.input.empty() && IsRasterFile(options.input)) {
    return PrintRasterFile(options, catalog, databaseName, databaseDir);
  }
  std::unique_ptr<RowSource> source;
  if (options.deviceInk) {
    if (options.input.empty() || options.input == "-")
      return Fail("--device-ink needs an IMAGE file of device values", 2);
    source = OpenDeviceImage(options.input, &error, options.limits);
    if (!source) return Fail(error);
  } else if (options.input.empty()) {
    // Without an input the chart stands in as the row source, so everything from ChooseJob on is
    // the same for a chart and an image.
    source = std::make_unique<TestChart>(options.chartWidth, options.chartHeight);
  } else {
    toolsupport::NoteInput(options.input == "-" ? "standard input" : options.input);
    source = options.input == "-" ? OpenStandardInput(&error, options.limits)
                                  : OpenImage(options.input, &error, options.limits);
    if (!source) return Fail(error);
    for (const std::string& w : source->warnings()) {
      std::cerr << "dotprint: warning: " << source->name() << ": " << w << "\n";
    }
  }

  JobChoice choice;
  // The choice depends on the width of the source, which is why the source is opened first.
  if (!ChooseJob(options, catalog, source->width(), databaseName, databaseDir, &choice, &error)) {
    return Fail(error);
  }
  // Notes go to standard error, like the warnings, so that standard output carries only the
  // results.
  if (!choice.note.empty()) std::cerr << "dotprint: " << choice.note << "\n";

  std::error_code made;
  // With an error_code the call does not throw. Its return value is false for a directory that
  // already exists, so only the code tells a failure.
  std::filesystem::create_directories(options.outputDir, made);
  if (made)
    return Fail(options.outputDir + ": cannot create the output directory: " + made.message());
  // Held until Run returns. It needs the directory to exist, and must be taken before the pipeline
  // opens its first plane or preview file.
  toolsupport::OutputLock lock;
  if (!lock.Acquire(options.outputDir, "dotprint", &error)) return Fail(error);
  toolsupport::HoldOutputsUntilCommit();
  toolsupport::DiscardOutputsOnExit();
  // The default paths are written back into the options because the summary and the closing
  // messages read them from there.
  if (options.previewPath.empty()) options.previewPath = options.outputDir + "/preview.png";
  if (options.summaryPath.empty()) options.summaryPath = options.outputDir + "/summary.json";

  PipelineConfig config;
  config.settings = choice.settings;
  config.set = choice.set;
  config.correctColours = options.matching.has_value();
  // hardware_concurrency may return 0 when the count is unknown; the maximum turns that into one
  // thread.
  config.threads = options.threads > 0
                       ? options.threads
                       : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  config.bandLines = options.bandLines;
  // An empty string is the off switch: the pipeline writes no planes for an empty directory and
  // renders no preview for an empty path.
  config.planeDir = options.writePlanes ? options.outputDir : "";
  config.previewPath = options.writePreview ? options.previewPath : "";
  config.previewWidth = options.previewWidth;
  config.deviceInk = options.deviceInk;
  config.rawDots = options.rawDots;
  ProgressBar progress(!options.quiet);
  // Workers call this while they hold the schedule's lock, so calls never overlap. It counts page
  // lines, and progress must outlive RunPipeline because it is captured by reference.
  config.progress = [&progress](int done, int total) { progress.Update(done, total); };

  PipelineResult result;
  const bool printed = RunPipeline(*source, config, &result, &error);
  // Runs on failure too, before the error message is printed.
  progress.Finish();
  if (!printed) return Fail(error);

  const std::string summary = SummaryJson(options, *source, choice, result, config.threads);
  toolsupport::OutputFile out;
  // Each step runs only if the one before it succeeded, so the commit is reached only with a
  // finished summary.
  if (!out.Open(options.summaryPath, &error) || !out.Write(summary, &error) ||
      !out.Finish(&error) || !toolsupport::CommitOutputs(&error))
    return Fail(error);
  // Only once this run's results are in place do the other inks' planes go.
  if (options.writePlanes && !result.matricesExported) {
    std::vector<std::string> planes;
    for (const ComponentResult& c : result.components) planes.push_back(c.planePath);
    if (!PlaneFiles::RemoveOthers(options.outputDir, planes, &error)) return Fail(error);
  }

  if (!options.quiet) {
    if (result.matricesExported) {
      std::cout << "The parameter set hands its dither matrices to the host ("
                << result.hsMatrixSize << " bytes in the short form); nothing was halftoned.\n";
    } else {
      // Mixing std::printf with std::cout keeps its order only while the streams stay synchronised
      // with stdio, which is the default.
      for (const ComponentResult& c : result.components) {
        std::printf("%-14s %d-bit  coverage %6.2f %%  %s\n", c.ink.c_str(), c.outputBits,
                    c.coverage, c.planePath.c_str());
      }
      if (options.writePreview) std::cout << "preview: " << options.previewPath << "\n";
    }
    std::printf("summary: %s (%.2f s)\n", options.summaryPath.c_str(), result.seconds.total);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return toolsupport::GuardedMain("dotprint", [&] { return Run(argc, argv); });
}
