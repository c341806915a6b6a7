/*
 * Builds the text of a PPD for one model in a single string stream, from top to bottom. Page size,
 * resolution and colour model come first as fixed lists, then the options taken from ChoicesOf,
 * then the adjustments. While the set-selecting options are written, matching entries go into a
 * list of choices, and the closing loops run pairs from that list through Serves to find those to
 * forbid. Option keywords are the constants ReadJob looks up, and signed values are spelled as it
 * parses them, so a change here needs one there.
 */
#include "ppdwriter.h"

#include <functional>
#include <sstream>

#include "printoptions.h"

namespace printopts {
namespace {

struct PageSize {
  // The choice keyword and the label shown for it; the keyword must be the same in all the page
  // size sections below.
  const char* name;
  const char* text;
  int width, height;  // points
};
// A4 is the default; A6 keeps test pages small.
constexpr PageSize kPageSizes[] = {
    {"A4", "A4", 595, 842}, {"Letter", "US Letter", 612, 792}, {"A6", "A6", 297, 420}};
constexpr int kResolutions[] = {150, 300, 600};

// One choice of a set-selecting option and what it asks of the set.
struct Choice {
  std::string option, choice;
  // Sets the Request field that ReadJob would set for this choice, so the constraints follow the
  // rules of a real job.
  std::function<void(Request*)> apply;
};

// Starts an option; the caller then writes its choices and calls CloseUi with the same keyword.
// defaultChoice must be one of those choices. Page settings use order 10, set-selecting options 20
// and adjustments 30.
void OpenUi(std::ostringstream& out, const std::string& keyword, const std::string& text,
            const std::string& defaultChoice, int order) {
  out << "*OpenUI *" << keyword << "/" << text << ": PickOne\n"
      << "*OrderDependency: " << order << " AnySetup *" << keyword << "\n"
      << "*Default" << keyword << ": " << defaultChoice << "\n";
}

void CloseUi(std::ostringstream& out, const std::string& keyword) {
  out << "*CloseUI: *" << keyword << "\n\n";
}

// Choice keywords of signed values: "N25" for -25, "P25" for 25.
std::string Signed(int v) {
  if (v == 0) return "0";
  std::string keyword(1, v < 0 ? 'N' : 'P');
  keyword.append(std::to_string(v < 0 ? -v : v));
  return keyword;
}

}  // namespace

std::string WritePpd(const dotprint::CatalogModel& model, const std::string& databasePath) {
  const ModelChoices c = ChoicesOf(model);
  const std::string name = "printcore model " + std::to_string(model.modelId);
  std::ostringstream out;
  // PCFileName takes the model number modulo 10000 so that DOTS and the digits fit eight
  // characters (12345 gives DOTS2345.PPD), while cupsModelNumber carries it whole, as the filter
  // finds its model in the database by that value.
  out << "*PPD-Adobe: \"4.3\"\n"
      << "*% Made by paramdb ppd from " << databasePath << "\n"
      << "*FormatVersion: \"4.3\"\n"
      << "*FileVersion: \"1.0\"\n"
      << "*LanguageVersion: English\n"
      << "*LanguageEncoding: ISOLatin1\n"
      << "*PCFileName: \"DOTS" << model.modelId % 10000 << ".PPD\"\n"
      << "*Manufacturer: \"printcore\"\n"
      << "*Product: \"(" << name << ")\"\n"
      << "*ModelName: \"" << name << "\"\n"
      << "*ShortNickName: \"" << name << "\"\n"
      << "*NickName: \"" << name << ", dot raster\"\n"
      << "*PSVersion: \"(3010.000) 0\"\n"
      << "*LanguageLevel: \"3\"\n"
      << "*ColorDevice: True\n"
      << "*DefaultColorSpace: RGB\n"
      << "*FileSystem: False\n"
      << "*Throughput: \"1\"\n"
      << "*LandscapeOrientation: Plus90\n"
      << "*TTRasterizer: Type42\n"
      << "*cupsVersion: 2.4\n"
      << "*cupsModelNumber: " << model.modelId << "\n"
      << "*cupsLanguages: \"en\"\n"
      << "*cupsFilter2: \"application/vnd.cups-raster application/vnd.printcore-dots 0 "
         "rastertodots\"\n"
      << "*" << kDatabaseKeyword << ": \"" << databasePath << "\"\n\n";

  OpenUi(out, "PageSize", "Media Size", "A4", 10);
  for (const PageSize& p : kPageSizes) {
    out << "*PageSize " << p.name << "/" << p.text << ": \"<</PageSize[" << p.width << " "
        << p.height << "]/ImagingBBox null>>setpagedevice\"\n";
  }
  CloseUi(out, "PageSize");
  OpenUi(out, "PageRegion", "Media Size", "A4", 10);
  // PageRegion repeats the PageSize list, as a PPD needs both options with the same sizes.
  for (const PageSize& p : kPageSizes) {
    out << "*PageRegion " << p.name << "/" << p.text << ": \"<</PageSize[" << p.width << " "
        << p.height << "]/ImagingBBox null>>setpagedevice\"\n";
  }
  CloseUi(out, "PageRegion");
  out << "*DefaultImageableArea: A4\n";
  for (const PageSize& p : kPageSizes) {
    // A sixth of an inch of margin on every side, as a sheet-fed printer has.
    out << "*ImageableArea " << p.name << "/" << p.text << ": \"12 12 " << p.width - 12 << " "
        << p.height - 12 << "\"\n";
  }
  out << "*DefaultPaperDimension: A4\n";
  for (const PageSize& p : kPageSizes) {
    out << "*PaperDimension " << p.name << "/" << p.text << ": \"" << p.width << " " << p.height
        << "\"\n";
  }
  out << "\n";

  OpenUi(out, "Resolution", "Resolution", "600dpi", 10);
  for (int r : kResolutions) {
    out << "*Resolution " << r << "dpi/" << r << " dpi: \"<</HWResolution[" << r << " " << r
        << "]>>setpagedevice\"\n";
  }
  CloseUi(out, "Resolution");
  OpenUi(out, "ColorModel", "Colour Mode", "RGB", 10);
  out << "*ColorModel RGB/Colour: \"<</cupsColorSpace 1/cupsColorOrder 0/cupsBitsPerColor "
         "8>>setpagedevice\"\n"
      << "*ColorModel Gray/Grayscale: \"<</cupsColorSpace 0/cupsColorOrder 0/cupsBitsPerColor "
         "8>>setpagedevice\"\n";
  CloseUi(out, "ColorModel");

  // The set-selecting options select nothing by default: the first set that
  // serves the chosen ones prints.
  std::vector<Choice> choices;
  OpenUi(out, kPrintMode, "Print Mode", kAuto, 20);
  // The code strings of these options are empty: the filter reads the marked keywords from the PPD
  // itself. Auto is not added to choices, since it asks nothing of a set and can conflict with
  // nothing.
  out << "*" << kPrintMode << " " << kAuto << "/From the print quality: \"\"\n";
  for (int m : c.printModes) {
    out << "*" << kPrintMode << " " << ModeChoice(m) << "/Mode " << m << ": \"\"\n";
    // The lambda copies m, as it runs only after this loop has ended.
    choices.push_back({kPrintMode, ModeChoice(m), [m](Request* r) { r->printMode = m; }});
  }
  CloseUi(out, kPrintMode);
  OpenUi(out, kQuality, "Print Quality", "Normal", 20);
  // Qualities stay out of choices, so they get no constraints; a clash with another option shows
  // up when FindSet runs for the job. The array order must match QualityChoice: draft, normal,
  // high.
  const int qualityModes[3] = {c.draftMode, c.normalMode, c.highMode};
  for (int q = 0; q < 3; ++q) {
    out << "*" << kQuality << " " << QualityChoice(q) << "/" << QualityChoice(q) << " (mode "
        << qualityModes[q] << "): \"\"\n";
  }
  CloseUi(out, kQuality);
  OpenUi(out, kMedia, "Media Type", kAuto, 20);
  out << "*" << kMedia << " " << kAuto << "/Any: \"\"\n";
  for (const std::string& m : c.media) {
    out << "*" << kMedia << " " << MediaChoice(m) << "/" << m << ": \"\"\n";
    // The PPD carries the shortened keyword, but the request gets the full profile name, which is
    // what Serves compares.
    choices.push_back({kMedia, MediaChoice(m), [m](Request* r) { r->media = m; }});
  }
  CloseUi(out, kMedia);
  OpenUi(out, kInkSet, "Ink Set", kAuto, 20);
  out << "*" << kInkSet << " " << kAuto << "/Any: \"\"\n";
  for (int i : c.inkCounts) {
    out << "*" << kInkSet << " " << InkChoice(i) << "/" << i << (i == 1 ? " ink" : " inks")
        << ": \"\"\n";
    choices.push_back({kInkSet, InkChoice(i), [i](Request* r) { r->inks = i; }});
  }
  CloseUi(out, kInkSet);
  OpenUi(out, kDotBits, "Dot Depth", kAuto, 20);
  out << "*" << kDotBits << " " << kAuto << "/Any: \"\"\n";
  for (int b : c.dotBits) {
    out << "*" << kDotBits << " " << BitsChoice(b) << "/" << b << " bit" << (b == 1 ? "" : "s")
        << " per dot: \"\"\n";
    choices.push_back({kDotBits, BitsChoice(b), [b](Request* r) { r->bits = b; }});
  }
  CloseUi(out, kDotBits);
  if (c.doubleWidth) {
    OpenUi(out, kDoubleWidth, "Double Width (dot pairs)", "False", 20);
    out << "*" << kDoubleWidth << " False/Off: \"\"\n*" << kDoubleWidth << " True/On: \"\"\n";
    CloseUi(out, kDoubleWidth);
    // Only True is recorded, because False puts no demand on a set.
    choices.push_back({kDoubleWidth, "True", [](Request* r) { r->doubleWidth = true; }});
  }

  OpenUi(out, kBrightness, "Brightness", "0", 30);
  for (int v : {-50, -25, 0, 25, 50}) {
    out << "*" << kBrightness << " " << Signed(v) << "/" << v << ": \"\"\n";
  }
  CloseUi(out, kBrightness);
  OpenUi(out, kGamma, "Input Gamma", "14", 30);
  for (int g : {10, 14, 18, 22}) {
    out << "*" << kGamma << " " << g << "/" << g / 10 << "." << g % 10 << ": \"\"\n";
  }
  CloseUi(out, kGamma);
  const char* inkNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  // The names, kBalance and the job's balance values share one ink order, so they must be
  // reordered together.
  for (int k = 0; k < 4; ++k) {
    OpenUi(out, kBalance[k], std::string(inkNames[k]) + " Balance", "0", 30);
    for (int v : {-20, -10, 0, 10, 20}) {
      out << "*" << kBalance[k] << " " << Signed(v) << "/" << v << ": \"\"\n";
    }
    CloseUi(out, kBalance[k]);
  }

  // Pairs of choices that no set serves together, both ways round.
  for (size_t i = 0; i < choices.size(); ++i) {
    // Starting j after i visits each pair once. Two choices of one option are skipped, as a
    // PickOne option holds a single choice.
    for (size_t j = i + 1; j < choices.size(); ++j) {
      if (choices[i].option == choices[j].option) continue;
      // A fresh Request for each pair keeps earlier choices out of the test. Only two choices are
      // tried together, so a clash that takes three is left to FindSet.
      Request request;
      choices[i].apply(&request);
      choices[j].apply(&request);
      bool served = false;
      for (const dotprint::CatalogSet& set : model.sets)
        served = served || Serves(model, set, request);
      if (served) continue;
      out << "*UIConstraints: *" << choices[i].option << " " << choices[i].choice << " *"
          << choices[j].option << " " << choices[j].choice << "\n"
          << "*UIConstraints: *" << choices[j].option << " " << choices[j].choice << " *"
          << choices[i].option << " " << choices[i].choice << "\n";
    }
  }
  out << "\n*% End of the PPD\n";
  return out.str();
}

}  // namespace printopts
