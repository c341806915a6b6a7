// Every page of a CUPS or PWG raster stream through the pipeline, each page
// with the job settings its own header gives (size and resolution may
// change from page to page), the dots of each page written as a raster page.
// The print filter and dotprint's raster input both run their pages here.
#pragma once

#include <cups/raster.h>

#include <functional>
#include <string>

#include "joboptions.h"
#include "paramsetcatalog.h"
#include "pipeline.h"
#include "rastersink.h"
#include "rastersource.h"
#include "rowsource.h"

namespace dotprint {

struct RasterJob {
  const Catalog* catalog = nullptr;
  Options options;  // the job fields; the resolution comes from each page header
  std::string databaseName, databaseDir;
  int threads = 1;
  int bandLines = 64;
  // Plane files and preview of page N (from 1); empty: none.
  std::function<std::string(int page)> planeDir, previewPath;
  // Called after each page is written, with what the page printed.
  std::function<bool(int page, const RowSource& source, const JobChoice& choice,
                     const PipelineResult& result, std::string* error)>
      pageDone;
  std::function<bool()> cancelled;
};

// Reads pages from `in` (opened) until the stream ends and writes each
// page's dots to `out`. Returns the number of pages printed, or -1 with
// *error naming the page and what went wrong (also bytes after the last
// page that are no page header); pages before it are written whole.
int PrintRasterStream(RasterInput* in, RasterPageStream* out, const RasterJob& job,
                      std::string* error);

}  // namespace dotprint
