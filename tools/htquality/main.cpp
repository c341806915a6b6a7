// htquality: how good the dots of a database's parameter sets are, measured
// beside serpentine Floyd-Steinberg and an 8 x 8 Bayer dither on the same
// planes (see docs/quality.md for what the figures mean).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "commandline.h"
#include "joboptions.h"
#include "libraryhalftone.h"
#include "paramsetcatalog.h"
#include "printedgray.h"
#include "qualityrun.h"
#include "tonecurvereader.h"
#include "toolguard.h"

#ifndef HTQUALITY_DEFAULT_DATABASE
// The build may define this name itself. The fallback is a bare file name, so it is looked up in
// the current working directory.
#define HTQUALITY_DEFAULT_DATABASE "sample-printer.db"
#endif

namespace {

// The ranges and defaults quoted here are repeated by hand: onOption in Run enforces the ranges,
// and the initialisers at the top of Run hold the defaults. A change to one needs the same change
// here.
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

  --overlap            instead: how often two inks print on the same pixel in a
                       flat patch of 25 % each (joint components as their tables
                       pair them, the others as 0 and 1, 2 and 3 ...)
  --gray               instead: print gray 0, 15 ... 255 as patches through the
                       whole pipeline (colour and halftone library) and show the
                       CIELAB of each patch as the preview lays its dots

Output:
  --page FILE          the quality page: a PNG with the same centre crop of
                       every result side by side, one row per plane
  --crop N             side of each crop on the page (16-1024, default 128)
  --tsv                the figures as tab-separated values in full precision
                       (one header line, then one line per result), for scripts
  -h, --help           this text        --version  the version

Figures, in percent of full ink: perceptual error (RMS of the error filtered
by the eye's contrast sensitivity), grain (the same without the tone bias),
tone bias (mean dots minus mean target) and, on patches, the low-frequency
share of the error energy (below half the principal frequency). A joint pair
that keeps its two inks' dots apart is also measured as one ink of three
levels (component "0+4": the mean of the two) and each of its members with
the partner at no ink ("..., partner without ink").
)";

// A result's component column: empty for the references, "0+4" for a pair
// judged together.
std::string ComponentLabel(const htquality::Result& r) {
  // A reference result carries component -1. A member measured with its partner at no ink has
  // partner -1 as well, so it gets the same plain number as the ordinary result and only the
  // method column tells them apart.
  if (r.component < 0) return "";
  if (r.partner < 0) return std::to_string(r.component);
  return std::to_string(r.component) + "+" + std::to_string(r.partner);
}

// Messages go to stderr, so stdout carries nothing but figures for scripts. The code is handed
// back so that a caller can write `return Fail(...)`; 1 stands for a failed run and 2 for a bad
// command line.
int Fail(const std::string& message, int code = 1) {
  std::cerr << "htquality: " << message << "\n";
  return code;
}

// Works in stages: parse the options, read the database, build the planes, find out which sets
// halftone, then either print one of the two special reports or measure. The first error ends the
// run, except for a set refused in both widths, which is reported and left out.
int Run(int argc, char** argv) {
  using namespace htquality;
  std::string database = HTQUALITY_DEFAULT_DATABASE, page;
  std::vector<std::string> photos;
  std::vector<uint32_t> setIds;
  std::vector<double> patches = {1, 2, 3, 5, 95, 97, 98, 99};
  // For model and component, -1 means not given: the first model of the database is taken and the
  // component filter stays off. Both options accept only numbers from 0 up, so -1 cannot clash
  // with a real choice.
  int model = -1, component = -1, patchSize = 256, crop = 128;
  bool wedge = true;
  Viewing viewing;
  enum : int {
    // The long-only keys count up from here, while help uses its letter 'h'. Each key of this enum
    // has a case of its own in onOption; 'h' is the one that falls to the default branch.
    kDatabase = cli::kLongOnly,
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
    kVersion,
    kGray,
    kOverlap,
    kTsv
  };
  // The third field says whether the option takes a value; the entries marked true are the ones
  // whose case below reads `value`.
  const std::vector<cli::OptionDef> optionDefs = {
      {"database", kDatabase, true}, {"model", kModel, true},
      {"set", kSet, true},           {"component", kComponent, true},
      {"patches", kPatches, true},   {"patch-size", kPatchSize, true},
      {"photo", kPhoto, true},       {"no-wedge", kNoWedge, false},
      {"dpi", kDpi, true},           {"distance", kDistance, true},
      {"page", kPage, true},         {"crop", kCrop, true},
      {"help", 'h', false},          {"version", kVersion, false},
      {"gray", kGray, false},        {"overlap", kOverlap, false},
      {"tsv", kTsv, false}};
  bool help = false, version = false, gray = false, overlap = false, tsv = false;
  // Called once per option with its key. Returning false with *why filled in rejects the command
  // line. A repeated option replaces its earlier value, except --set and --photo, which append.
  const auto onOption = [&](int key, const std::string& value, std::string* why) {
    // Shared by the number cases: `whole` and the --set case leave the parsed number here, and it
    // is narrowed only after the range check has passed.
    long long n = 0;
    const auto whole = [&](long long low, long long high, const char* what) {
      if (cli::ParseWholeNumber(value, low, high, &n)) return true;
      *why = std::string("expects ") + what;
      return false;
    };
    // Writes *out only once the value is within range, so a refused value leaves the default
    // alone. A NaN would fail both comparisons and be refused too.
    const auto decimal = [&](double low, double high, double* out, const char* what) {
      double d = 0;
      if (cli::ParseDecimalNumber(value, &d) && d >= low && d <= high) {
        *out = d;
        return true;
      }
      *why = std::string("expects ") + what;
      return false;
    };
    const auto name = [&](std::string* out) {
      *out = value;
      if (!value.empty()) return true;
      *why = "expects a file name";
      return false;
    };
    switch (key) {
      case kDatabase:
        return name(&database);
      case kModel:
        if (!whole(0, 65535, "a model number 0-65535")) return false;
        model = static_cast<int>(n);
        return true;
      case kSet:
        // The upper limit is the largest value a uint32_t holds, so the cast below loses nothing.
        if (!cli::ParseWholeNumber(value, 0, 0xFFFFFFFFll, &n, true)) {
          *why = "expects a set identifier (decimal or 0x hex, as dotprint --list shows)";
          return false;
        }
        setIds.push_back(static_cast<uint32_t>(n));
        return true;
      case kComponent:
        if (!whole(0, 7, "a component 0-7")) return false;
        component = static_cast<int>(n);
        return true;
      case kPatches: {
        // The first --patches drops the default percentages, and a later one drops the earlier
        // list: "--patches 10,50" measures exactly those two.
        patches.clear();
        std::stringstream list(value);
        std::string item;
        while (std::getline(list, item, ',')) {
          double p = 0;
          if (!cli::ParseDecimalNumber(item, &p) || p < 0 || p > 100) {
            *why = "expects percentages 0-100, separated by commas";
            return false;
          }
          patches.push_back(p);
        }
        // Reached with an empty list when the value is an empty string, since getline then yields
        // no item at all.
        if (!patches.empty()) return true;
        *why = "expects at least one percentage";
        return false;
      }
      case kPatchSize:
        if (!whole(16, 2048, "16-2048 pixels")) return false;
        patchSize = static_cast<int>(n);
        return true;
      case kPhoto:
        // The entry is added first because name() needs somewhere to write. If the name turns out
        // empty, the blank entry does no harm, as the failed parse ends the run.
        photos.emplace_back();
        return name(&photos.back());
      case kNoWedge:
        wedge = false;
        return true;
      case kDpi:
        return decimal(50, 4800, &viewing.dpi, "50-4800 dpi");
      case kDistance:
        return decimal(50, 2000, &viewing.distanceMm, "50-2000 mm");
      case kPage:
        return name(&page);
      case kCrop:
        if (!whole(16, 1024, "16-1024 pixels")) return false;
        crop = static_cast<int>(n);
        return true;
      case kVersion:
        version = true;
        return true;
      case kGray:
        gray = true;
        return true;
      case kOverlap:
        overlap = true;
        return true;
      case kTsv:
        tsv = true;
        return true;
      default:
        help = true;
        return true;
    }
  };
  const auto onOperand = [](const std::string& operand, std::string* why) {
    *why = "takes no operands (got \"" + operand + "\")";
    return false;
  };
  std::string error;
  if (!cli::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), optionDefs, onOption,
                             onOperand, &error)) {
    return Fail(error + "\n(htquality --help shows the options)", 2);
  }
  // Answered before the database is opened, so --help and --version work without one.
  if (cli::PrintHelpOrVersion(help, version, "htquality", kHelp)) return 0;

  dotprint::Catalog catalog;
  if (!dotprint::ReadCatalog(database, &catalog, &error)) return Fail(error);
  // The catalog describes the sets, but the coverage curves and pair tables are read from the raw
  // file image, so the whole file is kept in memory as well.
  std::ifstream in(database, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  // ChooseJob takes the file name and its directory separately. For a bare name such as
  // sample-printer.db the directory part is empty.
  const std::filesystem::path path(database);
  const std::string databaseName = path.filename().string(),
                    databaseDir = path.parent_path().string();

  // The order in which planes are added here, patches, then wedge, then photographs, is the order
  // of the printed figures and of the rows on the quality page.
  std::vector<TestPlane> planes;
  for (double p : patches) planes.push_back(PatchPlane(p, patchSize));
  if (wedge) planes.push_back(WedgePlane(1024, 128));
  for (const std::string& photo : photos) {
    TestPlane plane;
    if (!PhotoPlane(photo, 512, &plane, &error)) return Fail(error);
    planes.push_back(plane);
  }
  // The jobs are set up once for this width and then used for each plane. Patches go up to 2048
  // pixels, the wedge is 1024 and photographs at most 512, so raising the patch limit means
  // raising this too.
  const int width = 2048;  // wider than every plane
  std::vector<JobUnderTest> jobs;
  // Points into catalog.models, so the catalog must stay alive and unchanged while it is used.
  const dotprint::CatalogModel* chosen = nullptr;
  for (const dotprint::CatalogModel& m : catalog.models) {
    if (model < 0 || m.modelId == model) {
      chosen = &m;
      break;
    }
  }
  if (chosen == nullptr) return Fail("the database has no model " + std::to_string(model));
  for (const dotprint::CatalogSet& set : chosen->sets) {
    // An empty --set list selects all sets of the model. Sets without an active component are
    // passed over without a message.
    const bool wanted =
        setIds.empty() || std::find(setIds.begin(), setIds.end(), set.identifier) != setIds.end();
    if (!wanted || dotprint::ActiveComponents(set) == 0) continue;
    // Sets of 2-bit dot pairs print in double width: tried as such when the
    // single-width job is refused.
    // Components told by flags bit 0 how to print a dot pair belong to a
    // double-width set: tried that way first.
    bool pairs = false;
    for (const auto& c : set.components) pairs = pairs || (c.outputBits == 2 && (c.flags & 1) != 0);
    // The likelier width comes first and the other is the fallback. The loop stops at the first
    // width that works, so a set adds at most one job and is not measured twice.
    for (bool doubleWidth : {pairs, !pairs}) {
      dotprint::Options options;
      options.database = database;
      options.model = chosen->modelId;
      options.setId = set.identifier;
      options.doubleWidth = doubleWidth;
      options.rgbOutput = dotprint::ActiveComponents(set) == 3;  // a set made for RGB output
      dotprint::JobChoice choice;
      if (!dotprint::ChooseJob(options, catalog, width, databaseName, databaseDir, &choice, &error))
        return Fail(error);
      // A trial run on a 16 x 16 patch at 50 % goes through the same RunQuality as the real
      // measurement. A set that cannot be halftoned is thus found cheaply here, before it could
      // abort the whole measurement later.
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
      // This depends on the wording of the error text. Such a set is dropped without a message or
      // a second try; if the message were reworded, it would be tried in the other width and
      // reported like any other refusal.
      if (why.find("hands its dither matrices") != std::string::npos) break;
      // The first refusal stays silent because the other width is still to come. Only when the
      // second try, with doubleWidth equal to !pairs, fails too is the reason shown.
      if (doubleWidth != pairs)
        std::cerr << "htquality: set " << name << " left out: " << why << "\n";
    }
  }
  if (jobs.empty()) return Fail("no parameter set to measure");
  // The two special reports return before RunQuality measures the planes, so --tsv and --page have
  // no effect with them. If both are asked for, --overlap is the one printed.
  if (overlap) {
    // How often the inks of components 0 and 1 (and 2 and 3) print on the
    // same pixel in a flat patch of 25 % each, against independent placement.
    for (const JobUnderTest& job : jobs) {
      std::vector<std::vector<uint8_t>> inputs(9);
      for (int c = 0; c < 8; ++c) {
        paramdb::CoverageCurve curve;
        if (job.set->components[static_cast<size_t>(c)].outputBits == 0 ||
            !paramdb::ReadCoverageCurve(bytes, job.set->halftoneTableId & 0xFFFF,
                                        static_cast<uint32_t>(c), &curve, &error))
          continue;
        // Each component gets the level whose own curve comes nearest to 25 % ink, so two inks
        // with different tone curves still print about the same amount.
        inputs[static_cast<size_t>(c)].assign(256 * 256, LevelFor(curve, 0.25));
      }
      std::vector<ComponentDots> dots;
      if (!HalftoneWithLibrary(job.settings, *job.set, inputs, 256, 256, &dots, &error))
        return Fail(job.name + ": " + error);
      // Joint components as their tables pair them, other components two by
      // two.
      std::vector<std::pair<size_t, size_t>> pairs;
      const auto joint = JointPairs(bytes, *job.set);
      for (size_t i = 0; i < dots.size(); ++i) {
        for (size_t j = i + 1; j < dots.size(); ++j) {
          // The tables may name a pair in either order, while i < j fixes the order here, so both
          // ways round are compared.
          const bool paired =
              std::find_if(joint.begin(), joint.end(), [&](const std::array<int, 2>& p) {
                return (p[0] == dots[i].component && p[1] == dots[j].component) ||
                       (p[1] == dots[i].component && p[0] == dots[j].component);
              }) != joint.end();
          // i and j are positions in dots, not component numbers: 0 with 1 and 2 with 3 qualify, 1
          // with 2 does not. Method code 306 is excluded because those components count only when
          // their tables pair them.
          const bool plain =
              dots[i].methodCode != 306 && dots[j].methodCode != 306 && i % 2 == 0 && j == i + 1;
          if (paired || plain) pairs.emplace_back(i, j);
        }
      }
      for (const auto& [i, j] : pairs) {
        const Plane &a = dots[i].dots, &b = dots[j].dots;
        double both = 0;
        // The smaller of the two amounts is what both inks lay on a pixel: 1 and 1 give 1, 1 and 0
        // give 0. The mean over the patch is the overlap. Inks of 25 % each placed independently
        // would give 0.25 * 0.25 = 6.25 %.
        for (size_t k = 0; k < a.values.size(); ++k) both += std::min(a.values[k], b.values[k]);
        both /= static_cast<double>(a.values.size());
        std::printf(
            "%-22s components %d+%d (%s): %.2f %% and %.2f %% ink, overlap %.2f %% "
            "(independent placement %.2f %%)\n",
            job.name.c_str(), dots[i].component, dots[j].component,
            dotprint::MethodName(dots[i].methodCode).c_str(), 100 * a.Mean(), 100 * b.Mean(),
            100 * both, 100 * a.Mean() * b.Mean());
      }
    }
    return 0;
  }
  if (gray) {
    // The printed gray ramp of each set: its neutrality, dot overlap included.
    std::printf("%-22s %5s %6s %7s %7s\n", "set", "gray", "L*", "a*", "b*");
    for (const JobUnderTest& job : jobs) {
      std::vector<PrintedGray> ramp;
      // Patches of 112 pixels make a page 18 * 112 = 2016 pixels wide, which stays within the 2048
      // the jobs were set up for. A larger patch would not.
      if (!PrintGrayPatches(job.settings, *job.set, 112, &ramp, &error))
        return Fail(job.name + ": " + error);
      double worst = 0;
      for (const PrintedGray& g : ramp) {
        std::printf("%-22s %5d %6.1f %7.2f %7.2f\n", job.name.c_str(), g.gray, g.l, g.a, g.b);
        // A neutral gray has a* = b* = 0, so the largest distance from 0 on either axis over the
        // ramp sums up the colour cast in one figure.
        worst = std::max({worst, std::abs(g.a), std::abs(g.b)});
      }
      std::printf("%-22s largest |a*| or |b*|: %.2f\n\n", job.name.c_str(), worst);
    }
    return 0;
  }

  std::vector<Result> results;
  if (!RunQuality(bytes, jobs, planes, viewing, component, &results, &error)) return Fail(error);
  if (tsv) {
    // Empty component for the references, empty low share off the patches.
    std::printf("plane\tset\tcomponent\tmethod\tlevels\tperceptual\tgrain\tbias\tlow share\n");
    for (const Result& r : results) {
      const std::string comp = ComponentLabel(r);
      char low[32] = "";
      // A negative share means that there is none, so the field stays empty and is not mistaken
      // for a measured zero.
      if (r.figures.lowShare >= 0) std::snprintf(low, sizeof low, "%.9g", r.figures.lowShare);
      std::printf("%s\t%s\t%s\t%s\t%d\t%.9g\t%.9g\t%.9g\t%s\n", r.plane.c_str(), r.job.c_str(),
                  comp.c_str(), r.method.c_str(), r.levels, r.figures.perceptualError,
                  r.figures.grain, r.figures.toneBias, low);
    }
  } else {
    // The divisor is worked out again here from viewing.luminance, which no option changes. It is
    // only printed, so it must be kept in step with the formula the measurement uses.
    std::printf(
        "viewing: %g dpi at %g mm (%.1f pixels per degree), contrast sensitivity "
        "exp(-f / %.3f cycles per degree)\n\n",
        viewing.dpi, viewing.distanceMm, viewing.PixelsPerDegree(),
        0.525 * std::log(viewing.luminance) + 3.91);
    std::printf("%-14s %-22s %-4s %-36s %6s %10s %7s %7s %9s\n", "plane", "set", "comp", "method",
                "levels", "perceptual", "grain", "bias", "low share");
    for (const Result& r : results) {
      const std::string comp = ComponentLabel(r);
      char low[16] = "";
      if (r.figures.lowShare >= 0) std::snprintf(low, sizeof low, "%.4f", r.figures.lowShare);
      // The widths are minimums: a longer plane or method name pushes the columns out of line but
      // is not cut. The bias is printed with its sign, so too much ink and too little can be told
      // apart.
      std::printf("%-14s %-22s %-4s %-36s %6d %10.4f %7.4f %+7.3f %9s\n", r.plane.c_str(),
                  r.job.c_str(), comp.c_str(), r.method.c_str(), r.levels,
                  r.figures.perceptualError, r.figures.grain, r.figures.toneBias, low);
    }
  }
  if (!page.empty()) {
    // The page is drawn from the dots kept in the results, so nothing is halftoned again for it.
    if (!WritePage(page, results, crop, &error)) return Fail(error);
    std::printf(
        "\npage: %s (rows: planes in the order above; columns: each set's components, "
        "then Floyd-Steinberg and Bayer 8x8 per level count)\n",
        page.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Run catches no exceptions itself; whatever it throws, such as a failed allocation, arrives at
  // GuardedMain.
  return toolsupport::GuardedMain("htquality", [&] { return Run(argc, argv); });
}
