/*
 * Takes the raster stream header by header: each page gets its own source, job choice and sink and
 * runs through the pipeline before the next header is read. The first error ends the run with -1,
 * and the messages made here begin with the page number. Once no further header comes, the code
 * after the loop tells a normal end from an empty or broken stream.
 */
#include "rasterjob.h"

#include "rastersink.h"
#include "rastersource.h"

namespace dotprint {

int PrintRasterStream(RasterInput* input, RasterPageStream* out, const RasterJob& job,
                      std::string* error) {
  cups_raster_t* in = input->raster();
  cups_page_header2_t header;
  int page = 0;
  while (cupsRasterReadHeader2(in, &header) != 0) {
    ++page;
    const std::string where = "page " + std::to_string(page) + ": ";
    const std::string bad = CheckRasterHeader(header);
    if (!bad.empty()) {
      *error = where + bad;
      return -1;
    }
    // A fresh copy per page, so one page's resolution does not carry over to the next.
    Options options = job.options;
    options.resolutionX = static_cast<int>(header.HWResolution[0]);
    options.resolutionY = static_cast<int>(header.HWResolution[1]);
    RasterPageSource source(in, header, page);
    JobChoice choice;
    if (!ChooseJob(options, *job.catalog, source.width(), job.databaseName, job.databaseDir,
                   &choice, error)) {
      *error = where + *error;
      return -1;
    }
    const JobSettings& s = choice.settings;
    // The output page states the resolution of the chosen settings, not that of the input header.
    RasterPageSink sink(out, header, static_cast<unsigned>(s.resolutionC),
                        static_cast<unsigned>(s.resolutionD), choice.set->identifier,
                        choice.model->modelId);
    PipelineConfig config;
    config.settings = s;
    config.set = choice.set;
    config.threads = job.threads;
    config.bandLines = job.bandLines;
    config.sink = &sink;
    if (job.planeDir) config.planeDir = job.planeDir(page);
    if (job.previewPath) config.previewPath = job.previewPath(page);
    config.previewWidth = options.previewWidth;
    config.cancelled = job.cancelled;
    PipelineResult result;
    if (!RunPipeline(source, config, &result, error)) {
      *error = where + *error;
      return -1;
    }
    if (result.matricesExported) {
      *error = where + "the parameter set hands its dither matrices to the host; it prints no dots";
      return -1;
    }
    if (job.pageDone && !job.pageDone(page, source, choice, result, error)) return -1;
  }
  // The header read returns 0 at the end of the stream and on failure alike, so libcups' text only
  // adds detail to a message; EndedCleanly decides.
  const char* said = cupsRasterErrorString();
  std::string why = said != nullptr ? said : "";
  while (!why.empty() && why.back() == '\n') why.pop_back();
  if (!why.empty()) why = " (" + why + ")";
  if (page == 0) {
    *error = "the stream holds no raster page" + why;
    return -1;
  }
  if (!input->EndedCleanly()) {
    *error = "page " + std::to_string(page + 1) + ": after page " + std::to_string(page) +
             " the stream holds no page header that can be read" + why;
    return -1;
  }
  return page;
}

}  // namespace dotprint
