// Every parameter set of the sample database printed end to end on a small
// chart: the libraries accept the job, the dots do not depend on the thread
// count, and every halftoned ink gets some dots but not all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "databasewriter.h"
#include "joboptions.h"
#include "paramsetcatalog.h"
#include "pipeline.h"
#include "rowsource.h"
#include "testchart.h"
#include "tests/support/tempdir.h"

namespace dotprint {
namespace {

struct Printed {
  bool ok = false;
  std::string error;
  PipelineResult result;
  std::vector<std::vector<uint8_t>> files;
};

Printed Print(const JobSettings& settings, const CatalogSet& set, int threads,
              const std::string& dir) {
  std::filesystem::create_directories(dir);
  TestChart chart(150, 61);
  PipelineConfig config;
  config.settings = settings;
  config.set = &set;
  config.threads = threads;
  config.bandLines = 16;
  config.planeDir = dir;
  config.previewPath = dir + "/preview.png";
  config.previewWidth = 75;
  Printed p;
  p.ok = RunPipeline(chart, config, &p.result, &p.error);
  if (p.ok && !p.result.matricesExported) {
    for (const ComponentResult& c : p.result.components)
      p.files.push_back(dbwriter::ReadBytes(c.planePath));
    p.files.push_back(dbwriter::ReadBytes(config.previewPath));
  }
  return p;
}

// The sample database's catalog and the name and directory the settings point at.
struct SampleCatalog {
  SampleCatalog() {
    const std::filesystem::path database(SAMPLE_DATABASE);
    name = database.filename().string();
    directory = database.parent_path().string();
    ReadCatalog(database.string(), &catalog, &error);
  }
  Catalog catalog;
  std::string name, directory, error;
};

TEST(SampleDatabaseTest, EverySetPrints) {
  const SampleCatalog sample;
  ASSERT_TRUE(sample.error.empty()) << sample.error;
  const Catalog& catalog = sample.catalog;
  const std::string &name = sample.name, &directory = sample.directory;
  std::string error;
  int printed = 0, exported = 0;
  testsupport::TempDir out;
  for (const CatalogModel& model : catalog.models) {
    for (const CatalogSet& set : model.sets) {
      char id[16];
      std::snprintf(id, sizeof id, "%08X", set.identifier);
      SCOPED_TRACE(std::string("model ") + std::to_string(model.modelId) + " set 0x" + id);
      Options options;
      options.model = model.modelId;
      options.setId = set.identifier;
      JobChoice choice;
      ASSERT_TRUE(ChooseJob(options, catalog, 150, name, directory, &choice, &error)) << error;
      ASSERT_EQ(choice.set, &set);
      Printed one = Print(choice.settings, set, 1, out.File(id) + "-1");
      if (!one.ok && one.error.find("ERR_INVALID") != std::string::npos) {
        // Sets of dot pairs print only at twice the horizontal resolution.
        options.doubleWidth = true;
        ASSERT_TRUE(ChooseJob(options, catalog, 150, name, directory, &choice, &error)) << error;
        one = Print(choice.settings, set, 1, out.File(id) + "-1");
      }
      ASSERT_TRUE(one.ok) << one.error;
      if (one.result.matricesExported) {
        EXPECT_GT(one.result.hsMatrixSize, 0);
        ++exported;
        continue;
      }
      const Printed three = Print(choice.settings, set, 3, out.File(id) + "-3");
      ASSERT_TRUE(three.ok) << three.error;
      EXPECT_EQ(one.files, three.files);
      EXPECT_EQ(static_cast<int>(one.result.components.size()), ActiveComponents(set));
      for (const ComponentResult& c : one.result.components) {
        EXPECT_GT(c.coverage, 1.0) << c.ink;
        EXPECT_LT(c.coverage, 90.0) << c.ink;
      }
      ++printed;
    }
  }
  EXPECT_GT(printed, 0);
  EXPECT_GT(exported, 0);
}

// A flat gray through the double-width diffusion set (print mode 11) and the
// single-width one (print mode 2), which share the ink table and the tone
// curves: each ink's coverage must agree, counted as the methods count their
// codes (in mode 11 magenta and black print a full level as the left dot alone).
TEST(SampleDatabaseTest, DoubleWidthCoverageCountsCodesAsTheMethodsDo) {
  const SampleCatalog sample;
  ASSERT_TRUE(sample.error.empty()) << sample.error;
  const Catalog& catalog = sample.catalog;
  const std::string &name = sample.name, &directory = sample.directory;
  std::string error;
  testsupport::TempDir out;
  // Sized once: growing the 13-byte header trips a false -Warray-bounds of
  // GCC 12 in optimised builds.
  const std::string header = "P5\n96 64\n255\n";
  std::vector<uint8_t> gray(header.size() + 96 * 64, 128);
  std::copy(header.begin(), header.end(), gray.begin());
  dbwriter::WriteBytes(out.File("gray.pgm"), gray);
  std::vector<double> coverage[2];
  for (int k = 0; k < 2; ++k) {
    Options options;
    options.printMode = k == 0 ? 2 : 11;
    options.doubleWidth = k == 1;
    JobChoice choice;
    ASSERT_TRUE(ChooseJob(options, catalog, 96, name, directory, &choice, &error)) << error;
    std::unique_ptr<RowSource> source = OpenImage(out.File("gray.pgm"), &error);
    ASSERT_TRUE(source) << error;
    PipelineConfig config;
    config.settings = choice.settings;
    config.set = choice.set;
    PipelineResult result;
    ASSERT_TRUE(RunPipeline(*source, config, &result, &error)) << error;
    for (const ComponentResult& c : result.components) coverage[k].push_back(c.coverage);
  }
  ASSERT_EQ(coverage[0].size(), 4u);
  ASSERT_EQ(coverage[1].size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(coverage[1][i], coverage[0][i], 2.0) << i;
}

// --rgb alone selects the set made for RGB output (three inks).
TEST(SampleDatabaseTest, RgbOutputTakesTheThreeInkSet) {
  const SampleCatalog sample;
  ASSERT_TRUE(sample.error.empty()) << sample.error;
  Options options;
  options.rgbOutput = true;
  JobChoice choice;
  std::string error;
  ASSERT_TRUE(
      ChooseJob(options, sample.catalog, 64, sample.name, sample.directory, &choice, &error))
      << error;
  EXPECT_EQ(ActiveComponents(*choice.set), 3);
  EXPECT_EQ(choice.settings.rgbOutput, 1);
}

}  // namespace
}  // namespace dotprint
