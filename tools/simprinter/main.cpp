// simprinter: measures a chart that dotprint printed, as an instrument would
// have read it from a printer described by a model file.
#include <cmath>
#include <ctime>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cgatstable.h"
#include "chartlayout.h"
#include "commandline.h"
#include "dotplanes.h"
#include "printermodel.h"

#ifndef SIMPRINTER_DEFAULT_MODEL
// Has to be a string literal, because kHelp joins it to the neighbouring literals.
#define SIMPRINTER_DEFAULT_MODEL "simulated-printer.json"
#endif

namespace {

constexpr const char* kHelp =
    "Usage: simprinter --chart CHART.ti2 --layout CHART.cht --print DIR --dpi N -o OUT.ti3\n"
    "\n"
    "Measures the patches of a chart that dotprint printed (its dot planes and\n"
    "summary in DIR) on a simulated printer: a Yule-Nielsen spectral Neugebauer\n"
    "model of inks and paper with dot gain, a model and not a real printer\n"
    "(docs/calibration.md). Writes the readings as a CGATS .ti3 file with the\n"
    "chart's device values and XYZ under D50.\n"
    "\n"
    "  --chart FILE     the chart's patch list (.ti2: SAMPLE_ID, SAMPLE_LOC, device values)\n"
    "  --layout FILE    the chart's patch boxes (.cht, laid out one box per patch)\n"
    "  --print DIR      dotprint's output directory (summary.json and the planes)\n"
    "  --dpi N          pixels per inch of the chart image that was printed\n"
    "  --margin MM      page margin left out of the chart image (default 6)\n"
    "  --model FILE     the printer model (default " SIMPRINTER_DEFAULT_MODEL
    ")\n"
    "  -o, --output FILE  the readings\n"
    "  -h, --help       this text          --version  the version\n";

// Prints the message and hands back the exit status, so that main can fail in a single return
// statement: 1 for a failed run, 2 for a usage error.
int Fail(const std::string& message, int code = 1) {
  std::cerr << "simprinter: " << message << "\n";
  return code;
}

std::string Now() {
  const std::time_t t = std::time(nullptr);
  char text[64];
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &tm);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace simprinter;
  std::string chartPath, layoutPath, printDir, outputPath, modelPath = SIMPRINTER_DEFAULT_MODEL;
  // A dpi of 0 means the option was not given; the parser accepts only 1 and up, so the two cannot
  // be confused.
  double dpi = 0, margin = 6;
  bool help = false, version = false;
  // Options without a short letter get keys counted up from cli::kLongOnly; -o and -h use their
  // letter as the key.
  enum { kChart = cli::kLongOnly, kLayout, kPrint, kDpi, kMargin, kModel, kVersion };
  const std::vector<cli::OptionDef> options = {
      {"chart", kChart, true}, {"layout", kLayout, true}, {"print", kPrint, true},
      {"dpi", kDpi, true},     {"margin", kMargin, true}, {"model", kModel, true},
      {"output", 'o', true},   {"help", 'h', false},      {"version", kVersion, false}};
  std::string error;
  const bool parsed = cli::ParseCommandLine(
      std::vector<std::string>(argv + 1, argv + argc), options,
      [&](int key, const std::string& value, std::string* why) {
        switch (key) {
          case kChart:
            chartPath = value;
            return true;
          case kLayout:
            layoutPath = value;
            return true;
          case kPrint:
            printDir = value;
            return true;
          case kModel:
            modelPath = value;
            return true;
          case 'o':
            outputPath = value;
            return true;
          case 'h':
            help = true;
            return true;
          case kVersion:
            version = true;
            return true;
          case kDpi:
            // The range test is written as a negation so that a NaN, which fails every comparison,
            // is refused too.
            if (!cli::ParseDecimalNumber(value, &dpi) || !(dpi >= 1 && dpi <= 10000)) {
              *why = "expects pixels per inch, 1 ... 10000";
              return false;
            }
            return true;
          // Only kMargin arrives here. A new option that takes a value needs its own case above,
          // or its value would be stored as the margin.
          default:
            if (!cli::ParseDecimalNumber(value, &margin) || !(margin >= 0 && margin <= 1000)) {
              *why = "expects millimetres, 0 ... 1000";
              return false;
            }
            return true;
        }
      },
      [](const std::string& operand, std::string* why) {
        *why = "takes no operands (got \"" + operand + "\")";
        return false;
      },
      &error);
  if (!parsed) return Fail(error + "\n(simprinter --help shows the options)", 2);
  // Comes before the check for required options, so that --help and --version work on their own.
  if (cli::PrintHelpOrVersion(help, version, "simprinter", kHelp)) return 0;
  if (chartPath.empty() || layoutPath.empty() || printDir.empty() || dpi == 0 ||
      outputPath.empty()) {
    return Fail("--chart, --layout, --print, --dpi and -o are needed (simprinter --help)", 2);
  }

  // The inputs are loaded and checked before any patch is measured, and the output is saved only
  // at the very end, so a failure on the way writes no readings.
  const std::optional<PrinterModel> model = LoadPrinterModel(modelPath, &error);
  if (!model) return Fail(error);
  const std::optional<cgats::Table> chart = cgats::Table::Load(chartPath, &error);
  if (!chart) return Fail(error);
  std::map<std::string, PatchBox> boxes;
  if (!ReadChartLayout(layoutPath, &boxes, &error)) return Fail(error);
  std::vector<DotPlane> planes;
  if (!ReadDotPlanes(printDir, &planes, &error)) return Fail(error);

  // Position p holds the index in model->inks of the ink that plane p prints. The planes may
  // therefore come in another order than the model's inks.
  std::vector<int> inkOfPlane;
  for (const DotPlane& p : planes) {
    const int ink = model->InkIndex(p.ink);
    if (ink < 0) return Fail(modelPath + ": the model has no ink \"" + p.ink + "\"");
    inkOfPlane.push_back(ink);
  }

  const int idField = chart->Field("SAMPLE_ID"), locField = chart->Field("SAMPLE_LOC");
  if (idField < 0 || locField < 0)
    return Fail(chartPath + ": a chart's patch list has SAMPLE_ID and SAMPLE_LOC");
  const std::optional<cgats::DeviceValues> device = cgats::FindDeviceValues(*chart, &error);
  if (!device) return Fail(chartPath + ": " + error);
  const std::vector<int>& deviceFields = device->fields;

  // The order of these columns is a contract with the rows built in the patch loop: id, location,
  // the device values in deviceFields order, then X, Y and Z.
  std::vector<std::string> fields = {"SAMPLE_ID", "SAMPLE_LOC"};
  for (int f : deviceFields) fields.push_back(chart->fields()[static_cast<size_t>(f)]);
  for (const char* f : {"XYZ_X", "XYZ_Y", "XYZ_Z"}) fields.emplace_back(f);
  cgats::Table readings("CTI3", fields);
  readings.SetKeyword("DESCRIPTOR", "Argyll Calibration Target chart information 3");
  readings.SetKeyword("ORIGINATOR", "printcore simprinter");
  readings.SetKeyword("CREATED", Now());
  readings.SetKeyword("DEVICE_CLASS", "OUTPUT");
  readings.SetKeyword("COLOR_REP", device->rep + "_XYZ");
  readings.SetKeyword("TARGET_INSTRUMENT", "simulated printer");

  // Box positions are in millimetres and an inch is 25.4 mm, so 254 dpi, for example, gives 10
  // pixels per mm.
  const double pixelsPerMm = dpi / 25.4;
  for (size_t r = 0; r < chart->rows(); ++r) {
    const std::string& location = chart->Text(r, locField);
    const auto box = boxes.find(location);
    // Each chart row needs a box, but boxes that no row refers to are simply left unused.
    if (box == boxes.end()) return Fail(layoutPath + ": no box for patch " + location);
    // The middle of the patch, clear of its edges, as an instrument's aperture.
    const PatchBox& b = box->second;
    // Keeps the middle 60 percent of the box in each direction and shifts it by the margin that
    // the image leaves out. With a box at x = 16 mm, 8 mm wide, a margin of 6 and 10 pixels per
    // mm, x0 is (16 + 1.6 - 6) * 10 = 116 and x1 is (16 + 6.4 - 6) * 10 = 164.
    const int x0 = static_cast<int>(std::lround((b.x + 0.2 * b.width - margin) * pixelsPerMm));
    const int x1 = static_cast<int>(std::lround((b.x + 0.8 * b.width - margin) * pixelsPerMm));
    const int y0 = static_cast<int>(std::lround((b.y + 0.2 * b.height - margin) * pixelsPerMm));
    const int y1 = static_cast<int>(std::lround((b.y + 0.8 * b.height - margin) * pixelsPerMm));
    // Coverage would silently clip such a rectangle and report a wrong share, so a mismatch of
    // scale or margin is refused here. Checking planes[0] is enough because ReadDotPlanes accepts
    // only planes of one size. The last two tests catch patches too small to cover a pixel.
    if (x0 < 0 || y0 < 0 || x1 > planes[0].width || y1 > planes[0].height || x1 <= x0 || y1 <= y0) {
      return Fail("patch " + location +
                  " lies outside the printed image (check --dpi and --margin)");
    }
    // One entry per ink of the model, as Reflectance expects. Inks for which the print has no
    // plane stay at 0 and leave the paper bare.
    std::vector<double> coverage(model->inks.size(), 0.0);
    for (size_t p = 0; p < planes.size(); ++p) {
      coverage[static_cast<size_t>(inkOfPlane[p])] = planes[p].Coverage(x0, y0, x1, y1);
    }
    // The measured share is the nominal coverage; dot gain is added inside Reflectance and must
    // not be applied here as well.
    const Spectrum reflectance = model->Reflectance(coverage);
    const Xyz xyz = SpectrumToXyz(reflectance);
    // The device values are copied as text from the chart, so they reach the readings without
    // being parsed and rounded again.
    std::vector<std::string> row = {chart->Text(r, idField), location};
    for (int f : deviceFields) row.push_back(chart->Text(r, f));
    for (double v : {xyz.x, xyz.y, xyz.z}) row.push_back(cgats::FormatNumber(v));
    readings.AddRow(std::move(row));
  }
  if (!readings.Save(outputPath, &error)) return Fail(error);
  return 0;
}
