/*
 * Opens the input raster and dots.ras, ties a RasterJob's callbacks to one directory per page and
 * hands both streams to PrintRasterStream, which drives the pages. The callbacks say where a
 * page's planes and preview go and, once its dots are written, store summary.json. A failure ends
 * in one message on stderr and status 1, with dots.ras left on disk as far as it was written.
 */
#include "rasterinput.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "rasterjob.h"
#include "summary.h"

namespace dotprint {

int PrintRasterFile(const Options& options, const Catalog& catalog, const std::string& databaseName,
                    const std::string& databaseDir) {
  const int threads = options.threads > 0
                          ? options.threads
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  auto fail = [](const std::string& message) {
    std::cerr << "dotprint: " << message << "\n";
    return 1;
  };
  const int in = open(options.input.c_str(), O_RDONLY);
  if (in < 0) return fail(options.input + ": cannot open: " + std::strerror(errno));
  std::error_code made;
  std::filesystem::create_directories(options.outputDir, made);
  const std::string dotsPath = options.outputDir + "/dots.ras";
  // A failed create_directories skips the open, so both failures share the branch below.
  const int outFd = made ? -1 : open(dotsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (outFd < 0) {
    close(in);
    return fail(dotsPath + ": cannot create: " + (made ? made.message() : std::strerror(errno)));
  }
  RasterInput reader(in);
  RasterPageStream writer(outFd);

  auto pageDir = [&options](int page) {
    return options.outputDir + "/page" + std::to_string(page);
  };
  RasterJob job;
  job.catalog = &catalog;
  job.options = options;
  job.databaseName = databaseName;
  job.databaseDir = databaseDir;
  job.threads = threads;
  job.bandLines = options.bandLines;
  // The directory is made even when no planes are wanted, because the preview and summary.json go
  // there too.
  job.planeDir = [&](int page) {
    std::filesystem::create_directories(pageDir(page));
    return options.writePlanes ? pageDir(page) : std::string();
  };
  job.previewPath = [&](int page) {
    return options.writePreview ? pageDir(page) + "/preview.png" : std::string();
  };
  job.pageDone = [&](int page, const RowSource& source, const JobChoice& choice,
                     const PipelineResult& result, std::string* error) {
    const std::string path = pageDir(page) + "/summary.json";
    std::ofstream out(path);
    out << SummaryJson(options, source, choice, result, threads);
    // The flush brings out a failed open as well as a failed write; returning false stops the
    // remaining pages.
    if (!out.flush()) {
      *error = path + ": cannot write the summary";
      return false;
    }
    if (!options.quiet) {
      std::cout << "page " << page << ": " << source.width() << " x " << source.height() << ", set "
                << std::hex << std::uppercase << choice.set->identifier << std::dec << ", "
                << result.components.size() << " inks\n";
    }
    return true;
  };
  std::string error;
  // Stays -1 when Open fails, so that error leaves by the same path as a failed page.
  int pages = -1;
  if (reader.Open(&error)) pages = PrintRasterStream(&reader, &writer, job, &error);
  close(in);
  // Some file systems report a lost write only at close, so its result decides the exit status
  // too.
  const bool closed = close(outFd) == 0;
  if (pages < 0) return fail(options.input + ": " + error);
  if (!closed) return fail(dotsPath + ": cannot write: " + std::strerror(errno));
  if (!options.quiet) std::cout << "dots: " << dotsPath << " (" << pages << " page(s))\n";
  return 0;
}

}  // namespace dotprint
