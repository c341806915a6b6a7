/*
 * Searches a catalog for a parameter set with the wanted properties and turns it into a pipeline
 * configuration. TableDiffusionJob fills a job that owns the catalog and the strings behind its
 * choice. PageConfig then copies the settings and the set pointer out of that choice, so the job
 * must outlive the configuration.
 */
#include "pagejob.h"

#include <filesystem>

namespace pagebench {

using namespace dotprint;

std::unique_ptr<PageJob> TableDiffusionJob(const std::string& database, int width,
                                           std::string* error) {
  auto job = std::make_unique<PageJob>();
  if (!ReadCatalog(database, &job->catalog, error)) return nullptr;
  Options options;
  for (const CatalogModel& model : job->catalog.models) {
    for (const CatalogSet& set : model.sets) {
      bool table = ActiveComponents(set) == 4 && LargestOutputBits(set) == 1;
      for (const CatalogComponent& c : set.components) {
        // A component with zero output bits is passed over and cannot rule the set out.
        if (c.outputBits != 0) table = table && (c.methodCode == 1 || c.methodCode == 302);
      }
      if (table && !options.setId) {
        options.model = model.modelId;
        options.setId = set.identifier;
      }
    }
  }
  const std::filesystem::path path(database);
  // Stored in the job before ChooseJob runs, since the settings it makes point into these strings.
  job->name = path.filename().string();
  job->directory = path.parent_path().string();
  if (!options.setId ||
      !ChooseJob(options, job->catalog, width, job->name, job->directory, &job->choice, error)) {
    *error = "no four-ink table diffusion set: " + *error;
    return nullptr;
  }
  return job;
}

PipelineConfig PageConfig(const PageJob& job, int threads, const std::string& outputDir) {
  PipelineConfig config;
  config.settings = job.choice.settings;
  config.set = job.choice.set;
  config.threads = threads;
  if (!outputDir.empty()) {
    config.planeDir = outputDir;
    config.previewPath = (std::filesystem::path(outputDir) / "preview.png").string();
  }
  return config;
}

}  // namespace pagebench
