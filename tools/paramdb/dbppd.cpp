// paramdb ppd: a PPD for one model of a database, for a CUPS queue that
// prints through the dot filter.
#include <filesystem>
#include <iostream>
#include <string>

#include "commandline.h"
#include "paramsetcatalog.h"
#include "ppdwriter.h"
#include "verbs.h"

namespace paramdb {
namespace {

// Printed whole to standard output for --help only; a usage error prints one line on standard
// error that points here.
constexpr const char* kPpdHelp =
    "usage: paramdb ppd FILE.db [--model N] [--database PATH] > printer.ppd\n"
    "Writes a PPD for one printer model of FILE.db (the first unless --model) for\n"
    "a CUPS queue: CUPS raster input goes to the rastertodots filter, which prints\n"
    "with the database named in the PPD (FILE.db's absolute path, or PATH where\n"
    "the database will be installed).\n"
    "  -m, --model N          the model (default: the first with parameter sets)\n"
    "  -d, --database PATH    the database path written into the PPD\n"
    "  -h, --help             this text\n"
    "\n"
    "How the options map to the model's parameter sets:\n"
    "  PrintMode       one choice per print mode of the sets (ModeN); Auto takes the\n"
    "                  mode from cupsPrintQuality when the job names a quality\n"
    "                  (IPP print-quality 3, 4, 5 is Draft, Normal, High), else\n"
    "                  leaves the mode to the other choices\n"
    "  cupsPrintQuality Draft, Normal, High: among the sets with the first set's ink\n"
    "                  count, the first with the fewest bits per dot, the first set,\n"
    "                  and the first with the most bits\n"
    "  MediaType       one choice per profile name of the sets (IPP media-type too)\n"
    "  InkSet          number of halftoned inks (InksN; IPP print-color-mode\n"
    "                  monochrome asks for Inks1)\n"
    "  DotBits         largest bits per dot of the set (BitsN)\n"
    "  DoubleWidth     True: every pixel as two dots side by side, for sets whose\n"
    "                  inks all print 2-bit dot pairs (twice the horizontal dots)\n"
    "  Resolution      the raster's resolution, which the sets do not select\n"
    "  ColorModel      RGB or Gray raster from the upstream filters\n"
    "  Brightness, Gamma, BalanceCyan ... BalanceBlack: the colour adjustments\n"
    "The filter prints with the first set that serves every chosen option, and fails\n"
    "the job naming the option when none does; *UIConstraints mark the pairs of\n"
    "choices no set serves.\n";

}  // namespace

// Returns 0 when the PPD or the help was written, 2 for a faulty command line, and 1 when the
// catalog cannot be read, no model fits or the output fails. Standard output carries the PPD
// itself, so every error message goes to standard error and stays out of a redirected file.
int PpdVerb(const std::vector<std::string>& args) {
  // -1 stands for no --model; it cannot clash with a given number, since those start at 0.
  int modelId = -1;
  std::string input, databasePath;
  bool help = false;
  std::string error;
  const bool parsed = cli::ParseCommandLine(
      args, {{"help", 'h', false}, {"model", 'm', true}, {"database", 'd', true}},
      [&](int key, const std::string& value, std::string* why) {
        // The assignment also yields the true that tells the parser the option was accepted.
        if (key == 'h') return help = true;
        if (key == 'd') {
          databasePath = value;
          // An empty path is refused because an empty databasePath later means that the option was
          // not given.
          if (!value.empty()) return true;
          *why = "expects a file name";
          return false;
        }
        long long model = 0;
        if (!cli::ParseWholeNumber(value, 0, 32767, &model)) {
          *why = "expects a model number from 0 to 32767";
          return false;
        }
        // The range check above makes this narrowing lossless.
        modelId = static_cast<int>(model);
        return true;
      },
      cli::SingleOperand(&input, "one database at a time"), &error);
  // Help comes before any error, so --help works without a database file and returns 0.
  if (help) return std::cout << kPpdHelp, 0;
  // Only after a clean parse, so that the parser's own message is not overwritten.
  if (parsed && input.empty()) error = "names no database file";
  if (!error.empty()) {
    std::cerr << "paramdb ppd: " << error << "\n(paramdb ppd --help shows the usage)\n";
    return 2;
  }
  dotprint::Catalog catalog;
  if (!dotprint::ReadCatalog(input, &catalog, &error)) {
    std::cerr << "paramdb ppd: " << error << "\n";
    return 1;
  }
  const dotprint::CatalogModel* model = nullptr;
  // The first match wins and models without sets are passed over. With model 5 empty and model 7
  // holding sets, no --model picks 7, while --model 5 finds nothing.
  for (const dotprint::CatalogModel& m : catalog.models) {
    if (model == nullptr && (modelId < 0 || m.modelId == modelId) && !m.sets.empty()) model = &m;
  }
  if (model == nullptr) {
    std::cerr << "paramdb ppd: " << input << " has no model "
              << (modelId < 0 ? std::string("with parameter sets") : std::to_string(modelId))
              << "\n";
    return 1;
  }
  // The PPD is used from other working directories, so a relative name would not do. Dots are
  // resolved in the text alone, without following links: ../a.db given in /srv/db becomes
  // /srv/a.db.
  if (databasePath.empty()) databasePath = std::filesystem::absolute(input).lexically_normal();
  std::cout << printopts::WritePpd(*model, databasePath);
  // Flushing brings out a failed write, such as a full disk, while the exit status can still
  // report it.
  return std::cout.flush() ? 0 : 1;
}

}  // namespace paramdb
