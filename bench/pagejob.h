// The page job the whole-page benchmarks print: the first four-ink 1-bit set
// of the sample database whose inks all use the table error diffusion.
#pragma once

#include <memory>
#include <string>

#include "joboptions.h"
#include "paramsetcatalog.h"
#include "pipeline.h"

namespace pagebench {

struct PageJob {
  dotprint::Catalog catalog;
  // The settings point at the directory string: it lives as long as the job.
  std::string name, directory;
  dotprint::JobChoice choice;
};

// Null with *error when the database cannot be read or has no such set.
std::unique_ptr<PageJob> TableDiffusionJob(const std::string& database, int width,
                                           std::string* error);

// The pipeline configuration for the job: `threads` threads, the planes and
// the preview written under `outputDir` unless it is empty.
dotprint::PipelineConfig PageConfig(const PageJob& job, int threads, const std::string& outputDir);

}  // namespace pagebench
