// printverify: how close printed RGB patches came to the sRGB colours of
// their values. Compares media-relative colours (the paper as white, as a
// relative colorimetric rendering aims for), with CIEDE2000, over the
// patches inside the printer profile's gamut.
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cgatstable.h"
#include "commandline.h"

namespace {

// Judges an RGB printer chain in one of two modes, chosen by whether --make-chart was given. Both
// go through Gamut, which must be opened before use: Target turns device values into the wanted
// Lab colour, and Miss tells how far the printer profile lands from it. The chart mode redraws
// patch colours until Miss is small enough and saves the table. The reading mode loads all
// patches, picks the paper among them, then compares each measured colour, scaled to that paper,
// with its target and gathers statistics over the patches in gamut. The exit status is 2 for a
// wrong command line and 1 for other failures or exceeded limits.
constexpr const char* kHelp =
    "Usage: printverify --profile PRINTER.icc READINGS.ti3\n"
    "       printverify --profile PRINTER.icc --make-chart TEMPLATE.ti1 -o CHART.ti1\n"
    "\n"
    "READINGS are the measured patches of an RGB chart printed through the\n"
    "colour tables (a .ti3 with RGB_ device values and XYZ). Each patch's\n"
    "target is the sRGB colour of its values under D50; the measured colour is\n"
    "taken relative to the paper (the patch without ink, or the lightest).\n"
    "Patches whose target lies outside the printer's gamut (its profile's\n"
    "colorimetric round trip misses by more than --gamut-tolerance) are left out.\n"
    "Prints the CIEDE2000 mean, largest and 95th percentile.\n"
    "\n"
    "With --make-chart, writes a verification chart instead: the RGB patch list\n"
    "TEMPLATE (as the patch generator writes it for print RGB) with every patch\n"
    "but the white ones replaced by random colours inside the printer's gamut.\n"
    "\n"
    "  --profile FILE          the printer's ICC profile\n"
    "  --gamut-tolerance DE    round-trip CIEDE2000 counted as in gamut (default 1)\n"
    "  --limits MEAN,MAX       exit 1 when the mean or the largest is not below these\n"
    "  --make-chart FILE       the template of the chart to write    -o FILE  the chart\n"
    "  --seed N                of the chart's random colours (default 1)\n"
    "  -v, --verbose           every patch\n"
    "  -h, --help              this text        --version  the version\n";

int Fail(const std::string& message, int code = 1) {
  std::cerr << "printverify: " << message << "\n";
  return code;
}

// Little CMS hands out profiles and transforms as plain void pointers, so each kind needs its own
// deleter. unique_ptr skips the deleter on null, so handles left empty by a failed Open need no
// special care.
struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformCloser {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using TransformPtr = std::unique_ptr<void, TransformCloser>;

// sRGB targets and the printer profile's colorimetric round trip.
class Gamut {
 public:
  // Builds every handle Target and Miss rely on; after false neither may be called, since some
  // transforms may still be null.
  bool Open(const std::string& profilePath, std::string* error) {
    srgb_.reset(cmsCreate_sRGBProfile());
    lab_.reset(cmsCreateLab4Profile(cmsD50_xyY()));
    printer_.reset(cmsOpenProfileFromFile(profilePath.c_str(), "r"));
    if (!printer_) {
      *error = profilePath + ": cannot read the ICC profile";
      return false;
    }
    // Miss passes ink values through an array of four doubles, so a profile with another number of
    // channels must not get past here.
    if (cmsGetColorSpace(printer_.get()) != cmsSigCmykData) {
      *error = profilePath + ": not a CMYK printer profile";
      return false;
    }
    // With relative colorimetric intent white maps to white, so sRGB white becomes L* 100, a* 0,
    // b* 0, the same reference the readings are brought to in main.
    toLab_.reset(cmsCreateTransform(srgb_.get(), TYPE_RGB_DBL, lab_.get(), TYPE_Lab_DBL,
                                    INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
    // The two directions through the printer profile are separate transforms: going to ink, a
    // colour the printer cannot reach ends up at one it can, and coming back shows where that was.
    toPrinter_.reset(cmsCreateTransform(lab_.get(), TYPE_Lab_DBL, printer_.get(), TYPE_CMYK_DBL,
                                        INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
    fromPrinter_.reset(cmsCreateTransform(printer_.get(), TYPE_CMYK_DBL, lab_.get(), TYPE_Lab_DBL,
                                          INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
    if (!toLab_ || !toPrinter_ || !fromPrinter_) {
      *error = profilePath + ": no colorimetric transforms through the profile";
      return false;
    }
    return true;
  }
  // The colour of sRGB values 0 ... 100 under D50, relative to white.
  cmsCIELab Target(const double* rgb) const {
    // The double RGB format of Little CMS runs from 0 to 1, while the tables hold 0 to 100: a
    // value of 40 goes in as 0.4.
    const double v[3] = {rgb[0] / 100.0, rgb[1] / 100.0, rgb[2] / 100.0};
    cmsCIELab lab;
    cmsDoTransform(toLab_.get(), v, &lab, 1);
    return lab;
  }
  // How far the profile's round trip lands from `lab`.
  double Miss(const cmsCIELab& lab) const {
    double cmyk[4];
    cmsCIELab back;
    cmsDoTransform(toPrinter_.get(), &lab, cmyk, 1);
    cmsDoTransform(fromPrinter_.get(), cmyk, &back, 1);
    return cmsCIE2000DeltaE(&lab, &back, 1, 1, 1);
  }

 private:
  // Members are destroyed in reverse order, so the transforms go before the profiles they were
  // made from.
  ProfilePtr srgb_, lab_, printer_;
  TransformPtr toLab_, toPrinter_, fromPrinter_;
};

// Replaces the template's non-white patches with random in-gamut colours.
int MakeChart(const Gamut& gamut, double tolerance, const std::string& templatePath,
              const std::string& outputPath, unsigned seed) {
  std::string error;
  std::optional<std::vector<cgats::Table>> tables = cgats::Table::LoadAll(templatePath, &error);
  if (!tables) return Fail(error);
  // Only the first table is edited; any further ones are still written out by SaveAll below.
  cgats::Table& patches = tables->front();
  const std::optional<cgats::DeviceValues> device = cgats::FindDeviceValues(patches, &error);
  if (!device) return Fail(templatePath + ": " + error);
  if (!device->additive || device->fields.size() != 3)
    return Fail(templatePath + ": not an RGB patch list (COLOR_REP " + device->rep + ")");
  // The XYZ columns are optional here: a negative index makes the loop below skip that column,
  // whereas the reading mode refuses a file without them.
  const int xyzFields[3] = {patches.Field("XYZ_X"), patches.Field("XYZ_Y"), patches.Field("XYZ_Z")};
  // One generator serves the whole chart, so a patch's colour depends on the seed and on every
  // draw before it. The standard fixes the generator's sequence but not the distribution's, so a
  // seed repeats a chart only with the same standard library.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(0.0, 100.0);
  for (size_t r = 0; r < patches.rows(); ++r) {
    double rgb[3];
    bool white = true;
    for (int k = 0; k < 3; ++k) {
      if (!patches.Number(r, device->fields[static_cast<size_t>(k)], &rgb[k]))
        return Fail(templatePath + ": row " + std::to_string(r + 1) + ": not a number");
      // White means exactly 100 in all three channels; such rows keep their values, XYZ included,
      // so that the chart still has its paper patches.
      white = white && rgb[k] == 100;
    }
    if (white) continue;
    // Draws again until a colour passes, with a limit per patch so that a profile or tolerance
    // that admits almost nothing ends in an error rather than an endless loop.
    for (int attempt = 0;; ++attempt) {
      if (attempt == 100000) return Fail("no colour inside the printer's gamut found");
      // Steps of 1/255, which an 8-bit chart holds exactly.
      for (double& v : rgb) v = std::round(value(random) * 2.55) / 2.55;
      // The test runs on the rounded values, the ones written to the chart: a draw of 50.3 becomes
      // 128.265, then 128, then about 50.196.
      if (gamut.Miss(gamut.Target(rgb)) <= tolerance) break;
    }
    cmsCIEXYZ xyz;
    const cmsCIELab lab = gamut.Target(rgb);
    cmsLab2XYZ(cmsD50_XYZ(), &xyz, &lab);
    // Little CMS gives white a Y of 1 and the table uses 100. These are the target's values
    // relative to white, not a forecast of what the print will measure.
    const double xyzValues[3] = {xyz.X * 100, xyz.Y * 100, xyz.Z * 100};
    for (int k = 0; k < 3; ++k) {
      patches.SetText(r, device->fields[static_cast<size_t>(k)], cgats::FormatNumber(rgb[k]));
      if (xyzFields[k] >= 0) patches.SetText(r, xyzFields[k], cgats::FormatNumber(xyzValues[k]));
    }
  }
  if (!cgats::Table::SaveAll(*tables, outputPath, &error)) return Fail(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string profilePath, templatePath, outputPath, readingsPath;
  long long seed = 1;
  // Negative limits mean that none were given; the check at the end of main looks for a positive
  // meanLimit.
  double tolerance = 1.0, meanLimit = -1, maxLimit = -1;
  bool verbose = false, help = false, version = false;
  enum { kProfile = cli::kLongOnly, kTolerance, kLimits, kMakeChart, kSeed, kVersion };
  const std::vector<cli::OptionDef> options = {
      {"profile", kProfile, true}, {"gamut-tolerance", kTolerance, true},
      {"limits", kLimits, true},   {"make-chart", kMakeChart, true},
      {"seed", kSeed, true},       {"output", 'o', true},
      {"verbose", 'v', false},     {"help", 'h', false},
      {"version", kVersion, false}};
  std::string error;
  const bool parsed = cli::ParseCommandLine(
      std::vector<std::string>(argv + 1, argv + argc), options,
      [&](int key, const std::string& value, std::string* why) {
        switch (key) {
          case kProfile:
            profilePath = value;
            return true;
          case kMakeChart:
            templatePath = value;
            return true;
          case 'o':
            outputPath = value;
            return true;
          case 'v':
            verbose = true;
            return true;
          case 'h':
            help = true;
            return true;
          case kVersion:
            version = true;
            return true;
          case kSeed:
            // The upper bound is the largest 32-bit value, so the later cast to unsigned keeps the
            // seed unchanged.
            if (!cli::ParseWholeNumber(value, 0, 0xFFFFFFFFLL, &seed)) {
              *why = "expects a whole number";
              return false;
            }
            return true;
          case kTolerance:
            // Written as a negated comparison so that NaN is refused as well.
            if (!cli::ParseDecimalNumber(value, &tolerance) || !(tolerance > 0)) {
              *why = "expects a colour difference above 0";
              return false;
            }
            return true;
          // Only --limits is left for this branch, so a new option needs a case of its own or its
          // value is parsed as limits. "2,5" gives a mean limit of 2 and a largest limit of 5.
          default: {
            const size_t comma = value.find(',');
            if (comma == std::string::npos ||
                !cli::ParseDecimalNumber(value.substr(0, comma), &meanLimit) ||
                !cli::ParseDecimalNumber(value.substr(comma + 1), &maxLimit) ||
                !(meanLimit > 0 && maxLimit > 0)) {
              *why = "expects MEAN,MAX (colour differences above 0)";
              return false;
            }
            return true;
          }
        }
      },
      [&](const std::string& operand, std::string* why) {
        if (!readingsPath.empty()) {
          *why = "one READINGS file at a time";
          return false;
        }
        readingsPath = operand;
        return true;
      },
      &error);
  if (!parsed) return Fail(error + "\n(printverify --help shows the options)", 2);
  if (cli::PrintHelpOrVersion(help, version, "printverify", kHelp)) return 0;
  Gamut gamut;
  if (!templatePath.empty()) {
    // The two modes exclude each other: a READINGS operand is refused here rather than ignored.
    if (profilePath.empty() || outputPath.empty() || !readingsPath.empty())
      return Fail("--make-chart needs --profile and -o, and no READINGS (printverify --help)", 2);
    if (!gamut.Open(profilePath, &error)) return Fail(error);
    return MakeChart(gamut, tolerance, templatePath, outputPath, static_cast<unsigned>(seed));
  }
  if (profilePath.empty() || readingsPath.empty())
    return Fail("--profile and one READINGS file are needed (printverify --help)", 2);

  const std::optional<cgats::Table> readings = cgats::Table::Load(readingsPath, &error);
  if (!readings) return Fail(error);
  const std::optional<cgats::DeviceValues> device = cgats::FindDeviceValues(*readings, &error);
  if (!device) return Fail(readingsPath + ": " + error);
  if (!device->additive || device->fields.size() != 3)
    return Fail(readingsPath + ": the patches are not RGB values (COLOR_REP " + device->rep + ")");
  const int xyzFields[3] = {readings->Field("XYZ_X"), readings->Field("XYZ_Y"),
                            readings->Field("XYZ_Z")};
  for (int f : xyzFields) {
    if (f < 0) return Fail(readingsPath + ": no XYZ readings");
  }

  struct Patch {
    double rgb[3];
    cmsCIEXYZ xyz;
  };
  std::vector<Patch> patches;
  size_t paper = 0;
  for (size_t r = 0; r < readings->rows(); ++r) {
    Patch p{};
    double* xyz[3] = {&p.xyz.X, &p.xyz.Y, &p.xyz.Z};
    for (int k = 0; k < 3; ++k) {
      // The range tests are negated so that NaN fails them too; one bad value ends the run instead
      // of dropping its patch from the statistics.
      if (!readings->Number(r, device->fields[static_cast<size_t>(k)], &p.rgb[k]) ||
          !(p.rgb[k] >= 0 && p.rgb[k] <= 100) || !readings->Number(r, xyzFields[k], xyz[k]) ||
          !(*xyz[k] >= 0 && *xyz[k] <= 200)) {
        return Fail(readingsPath + ": row " + std::to_string(r + 1) + ": values out of range");
      }
      *xyz[k] /= 100.0;
    }
    patches.push_back(p);
    // Taken after push_back, which may move the vector's storage; a reference from before it could
    // dangle. For the first patch it refers to that patch itself, and the index stays 0.
    const Patch& best = patches[paper];
    const bool white = p.rgb[0] == 100 && p.rgb[1] == 100 && p.rgb[2] == 100;
    const bool bestWhite = best.rgb[0] == 100 && best.rgb[1] == 100 && best.rgb[2] == 100;
    // An inkless patch beats any other, and lightness decides only between patches of the same
    // kind: RGB 100 100 100 with Y 85 replaces a tinted patch with Y 88. On equal Y the earlier
    // one stays.
    if ((white && !bestWhite) || (white == bestWhite && p.xyz.Y > best.xyz.Y))
      paper = patches.size() - 1;
  }
  if (patches.empty()) return Fail(readingsPath + ": no patches");
  const cmsCIEXYZ paperWhite = patches[paper].xyz;

  if (!gamut.Open(profilePath, &error)) return Fail(error);

  std::vector<double> differences;
  size_t outside = 0;
  for (const Patch& p : patches) {
    const cmsCIELab target = gamut.Target(p.rgb);
    // Gamut membership depends on the target alone, so a badly printed patch cannot drop out of
    // the statistics through its own error.
    const double gamutMiss = gamut.Miss(target);
    cmsCIELab measured;
    // Media-relative: the paper's white adapted to D50's.
    cmsCIEXYZ relative;
    // The paper patch itself comes out as D50 white, thus L* 100 with a* and b* near 0, which
    // matches the target of RGB 100 100 100.
    cmsAdaptToIlluminant(&relative, &paperWhite, cmsD50_XYZ(), &p.xyz);
    cmsXYZ2Lab(cmsD50_XYZ(), &measured, &relative);
    const double de = cmsCIE2000DeltaE(&target, &measured, 1, 1, 1);
    const bool inside = gamutMiss <= tolerance;
    if (verbose) {
      std::printf(
          "RGB %6.2f %6.2f %6.2f  target L*a*b* %6.2f %7.2f %7.2f  measured %6.2f %7.2f "
          "%7.2f  dE2000 %5.2f%s\n",
          p.rgb[0], p.rgb[1], p.rgb[2], target.L, target.a, target.b, measured.L, measured.a,
          measured.b, de, inside ? "" : "  (outside the gamut)");
    }
    if (inside) {
      differences.push_back(de);
    } else {
      ++outside;
    }
  }
  // The mean and the largest value below need at least one entry.
  if (differences.empty()) return Fail("no patch lies inside the printer's gamut");
  // Both the largest value and the percentile are read by position, so the order matters.
  std::sort(differences.begin(), differences.end());
  double sum = 0;
  for (double d : differences) sum += d;
  const double mean = sum / static_cast<double>(differences.size());
  const double largest = differences.back();
  // The position is rounded down, without interpolation: 11 patches give 0.95 * 10 = 9.5, so index
  // 9, the second largest.
  const double p95 =
      differences[static_cast<size_t>(0.95 * static_cast<double>(differences.size() - 1))];
  std::printf(
      "%zu patches in gamut (%zu outside): CIEDE2000 mean %.2f, 95th percentile %.2f, "
      "largest %.2f\n",
      differences.size(), outside, mean, p95, largest);
  // The parser accepts both limits or neither, so testing meanLimit covers maxLimit. Reaching a
  // limit already fails, and the unrounded values count: a mean of 1.996 prints as 2.00 yet passes
  // a limit of 2.
  if (meanLimit > 0 && (mean >= meanLimit || largest >= maxLimit)) {
    std::printf("not within the limits: mean below %.2f and largest below %.2f\n", meanLimit,
                maxLimit);
    return 1;
  }
  return 0;
}
