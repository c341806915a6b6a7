// htquality: how good the dots of a database's parameter sets are, measured
// beside serpentine Floyd-Steinberg and an 8 x 8 Bayer dither on the same
// planes (see docs/quality.md for what the figures mean).
#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "joboptions.h"
#include "paramsetcatalog.h"
#include "qualityrun.h"

#ifndef HTQUALITY_DEFAULT_DATABASE
#define HTQUALITY_DEFAULT_DATABASE "sample-printer.db"
#endif
#ifndef HTQUALITY_VERSION
#define HTQUALITY_VERSION "0"
#endif

namespace {

const char* const kHelp = R"(Usage: htquality [OPTIONS]

Halftones test planes with parameter sets of a database through the halftone
library and measures the dots against the ink amounts they stand for (the
plane after each component's tone curve), beside serpentine Floyd-Steinberg
and an 8 x 8 Bayer dither computed on the same plane with the same levels.

Sets (default: every set of the model that halftones):
  --database FILE      parameter database (default: the sample database)
  --model N            printer model (default: the first of the database)
  --set ID             only this parameter set (identifier as dotprint --list
                       shows it); may be given more than once
  --component C        only component C (0-7)

Planes (default: --patches 1,2,3,5,95,97,98,99 and the wedge):
  --patches LIST       flat patches at these percentages of full ink (0-100)
  --patch-size N       side of each patch in pixels (16-2048, default 256)
  --photo FILE         a photograph (PNG, JPEG, TIFF, PNM; its darkness is
                       the ink level), at most 512 x 512 from its centre;
                       may be given more than once
  --no-wedge           leave out the wedge (a ramp of every level, 1024 x 128)

Viewing:
  --dpi N              printed resolution (50-4800, default 600)
  --distance MM        viewing distance in millimetres (50-2000, default 300)

Output:
  --page FILE          the quality page: a PNG with the same centre crop of
                       every result side by side, one row per plane
  --crop N             side of each crop on the page (16-1024, default 128)
  -h, --help           this text        --version  the version

Figures, in percent of full ink: perceptual error (RMS of the error filtered
by the eye's contrast sensitivity), grain (the same without the tone bias),
tone bias (mean dots minus mean target) and, on patches, the low-frequency
share of the error energy (below half the principal frequency).
)";

int Fail(const std::string& message, int code = 1) {
  std::cerr << "htquality: " << message << "\n";
  return code;
}

bool ParseNumber(const char* text, double low, double high, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(v >= low && v <= high)) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace htquality;
  std::string database = HTQUALITY_DEFAULT_DATABASE, page;
  std::vector<std::string> photos;
  std::vector<uint32_t> setIds;
  std::vector<double> patches = {1, 2, 3, 5, 95, 97, 98, 99};
  int model = -1, component = -1, patchSize = 256, crop = 128;
  bool wedge = true;
  Viewing viewing;
  enum {
    kDatabase = 256,
    kModel,
    kSet,
    kComponent,
    kPatches,
    kPatchSize,
    kPhoto,
    kNoWedge,
    kDpi,
    kDistance,
    kPage,
    kCrop,
    kVersion
  };
  const option longOptions[] = {{"database", required_argument, nullptr, kDatabase},
                                {"model", required_argument, nullptr, kModel},
                                {"set", required_argument, nullptr, kSet},
                                {"component", required_argument, nullptr, kComponent},
                                {"patches", required_argument, nullptr, kPatches},
                                {"patch-size", required_argument, nullptr, kPatchSize},
                                {"photo", required_argument, nullptr, kPhoto},
                                {"no-wedge", no_argument, nullptr, kNoWedge},
                                {"dpi", required_argument, nullptr, kDpi},
                                {"distance", required_argument, nullptr, kDistance},
                                {"page", required_argument, nullptr, kPage},
                                {"crop", required_argument, nullptr, kCrop},
                                {"help", no_argument, nullptr, 'h'},
                                {"version", no_argument, nullptr, kVersion},
                                {nullptr, 0, nullptr, 0}};
  opterr = 0;
  int opt;
  while ((opt = getopt_long(argc, argv, ":h", longOptions, nullptr)) != -1) {
    double v = 0;
    const std::string name = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    const auto bad = [&](const char* range) {
      return Fail(name + " " + (optarg ? optarg : "") + ": expected " + range +
                      "\n(htquality --help shows the options)",
                  2);
    };
    switch (opt) {
      case kDatabase:
        database = optarg;
        break;
      case kModel:
        if (!ParseNumber(optarg, 0, 65535, &v)) return bad("a model number 0-65535");
        model = static_cast<int>(v);
        break;
      case kSet: {
        char* end = nullptr;
        const unsigned long id = std::strtoul(optarg, &end, 0);
        if (end == optarg || *end != '\0' || id > 0xFFFFFFFFul) return bad("a set identifier");
        setIds.push_back(static_cast<uint32_t>(id));
        break;
      }
      case kComponent:
        if (!ParseNumber(optarg, 0, 7, &v) || v != static_cast<int>(v))
          return bad("a component 0-7");
        component = static_cast<int>(v);
        break;
      case kPatches: {
        patches.clear();
        std::stringstream list(optarg);
        std::string item;
        while (std::getline(list, item, ',')) {
          if (!ParseNumber(item.c_str(), 0, 100, &v))
            return bad("percentages 0-100, comma-separated");
          patches.push_back(v);
        }
        break;
      }
      case kPatchSize:
        if (!ParseNumber(optarg, 16, 2048, &v)) return bad("16-2048 pixels");
        patchSize = static_cast<int>(v);
        break;
      case kPhoto:
        photos.push_back(optarg);
        break;
      case kNoWedge:
        wedge = false;
        break;
      case kDpi:
        if (!ParseNumber(optarg, 50, 4800, &viewing.dpi)) return bad("50-4800 dpi");
        break;
      case kDistance:
        if (!ParseNumber(optarg, 50, 2000, &viewing.distanceMm)) return bad("50-2000 mm");
        break;
      case kPage:
        page = optarg;
        break;
      case kCrop:
        if (!ParseNumber(optarg, 16, 1024, &v)) return bad("16-1024 pixels");
        crop = static_cast<int>(v);
        break;
      case 'h':
        std::cout << kHelp;
        return 0;
      case kVersion:
        std::cout << "htquality " << HTQUALITY_VERSION << "\n";
        return 0;
      case ':':
        return Fail(name + ": needs a value\n(htquality --help shows the options)", 2);
      default:
        return Fail(name + ": unknown option\n(htquality --help shows the options)", 2);
    }
  }
  if (optind < argc) return Fail(std::string(argv[optind]) + ": unexpected argument", 2);

  dotprint::Catalog catalog;
  std::string error;
  if (!dotprint::ReadCatalog(database, &catalog, &error)) return Fail(error);
  std::ifstream in(database, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  const std::filesystem::path path(database);
  const std::string databaseName = path.filename().string(),
                    databaseDir = path.parent_path().string();

  std::vector<TestPlane> planes;
  for (double p : patches) planes.push_back(PatchPlane(p, patchSize));
  if (wedge) planes.push_back(WedgePlane(1024, 128));
  for (const std::string& photo : photos) {
    TestPlane plane;
    if (!PhotoPlane(photo, 512, &plane, &error)) return Fail(error);
    planes.push_back(plane);
  }
  const int width = 2048;  // wider than every plane
  std::vector<JobUnderTest> jobs;
  const dotprint::CatalogModel* chosen = nullptr;
  for (const dotprint::CatalogModel& m : catalog.models) {
    if (model < 0 || m.modelId == model) {
      chosen = &m;
      break;
    }
  }
  if (chosen == nullptr) return Fail("the database has no model " + std::to_string(model));
  for (const dotprint::CatalogSet& set : chosen->sets) {
    const bool wanted =
        setIds.empty() || std::find(setIds.begin(), setIds.end(), set.identifier) != setIds.end();
    if (!wanted || dotprint::ActiveComponents(set) == 0) continue;
    // Sets of 2-bit dot pairs print in double width: tried as such when the
    // single-width job is refused.
    for (bool doubleWidth : {false, true}) {
      dotprint::Options options;
      options.database = database;
      options.model = chosen->modelId;
      options.setId = set.identifier;
      options.doubleWidth = doubleWidth;
      dotprint::JobChoice choice;
      if (!dotprint::ChooseJob(options, catalog, width, databaseName, databaseDir, &choice, &error))
        return Fail(error);
      std::vector<TestPlane> probe = {PatchPlane(50, 16)};
      std::vector<Result> ignored;
      char name[64];
      std::snprintf(name, sizeof name, "0x%04X%s", set.identifier,
                    doubleWidth ? " (double width)" : "");
      JobUnderTest job{name, choice.settings, choice.set};
      std::string why;
      if (RunQuality(bytes, {job}, probe, viewing, component, &ignored, &why)) {
        jobs.push_back(job);
        break;
      }
      if (why.find("hands its dither matrices") != std::string::npos) break;
      if (doubleWidth) std::cerr << "htquality: set " << name << " left out: " << why << "\n";
    }
  }
  if (jobs.empty()) return Fail("no parameter set to measure");

  std::vector<Result> results;
  if (!RunQuality(bytes, jobs, planes, viewing, component, &results, &error)) return Fail(error);
  std::printf(
      "viewing: %g dpi at %g mm (%.1f pixels per degree), contrast sensitivity "
      "exp(-f / %.3f cycles per degree)\n\n",
      viewing.dpi, viewing.distanceMm, viewing.PixelsPerDegree(),
      0.525 * std::log(viewing.luminance) + 3.91);
  std::printf("%-14s %-22s %-4s %-36s %6s %10s %7s %7s %9s\n", "plane", "set", "comp", "method",
              "levels", "perceptual", "grain", "bias", "low share");
  for (const Result& r : results) {
    const std::string comp = r.component < 0 ? "" : std::to_string(r.component);
    char low[16] = "";
    if (r.figures.lowShare >= 0) std::snprintf(low, sizeof low, "%.4f", r.figures.lowShare);
    std::printf("%-14s %-22s %-4s %-36s %6d %10.4f %7.4f %+7.3f %9s\n", r.plane.c_str(),
                r.job.c_str(), comp.c_str(), r.method.c_str(), r.levels, r.figures.perceptualError,
                r.figures.grain, r.figures.toneBias, low);
  }
  if (!page.empty()) {
    if (!WritePage(page, results, crop, &error)) return Fail(error);
    std::printf(
        "\npage: %s (rows: planes in the order above; columns: each set's components, "
        "then Floyd-Steinberg and Bayer 8x8 per level count)\n",
        page.c_str());
  }
  return 0;
}
