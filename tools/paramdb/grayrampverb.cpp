// paramdb grayramp: the neutrality and ink check of every colour set.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "commandline.h"
#include "grayramp.h"
#include "verbs.h"

namespace paramdb {
namespace {

constexpr const char* kHelp =
    "usage: paramdb grayramp FILE.db [--limits DESCRIPTION.json]\n"
    "Converts gray 0, 15 ... 255 with every colour set of the database, takes\n"
    "each ink through its halftone tone curve to a coverage, lays the inks on\n"
    "paper as dotprint's preview does and prints CIELAB (D65) and the total ink\n"
    "of every step. Warns, and exits 1, when a step's |a*| or |b*| or its total\n"
    "ink passes the limits: those of the description's \"limits\" member\n"
    "({\"grayChroma\": 3, \"totalInk\": 300} when none is given).\n"
    "  -l, --limits FILE      the description whose limits apply\n"
    "  -h, --help             this text\n";

}  // namespace

// The exit status tells the outcomes apart: 0 for the help text or a ramp without warnings, 1 for
// an unreadable limits file or at least one warning, 2 for a command line that cannot be used.
int GrayRampVerb(const std::vector<std::string>& args) {
  std::string input, limitsPath;
  bool help = false;
  std::string error;
  const bool parsed = cli::ParseCommandLine(
      args, {{"help", 'h', false}, {"limits", 'l', true}},
      [&](int key, const std::string& value, std::string* why) {
        // The assignment is also the returned value, true, so the option counts as accepted.
        // Because help is looked at before the parse result, a -h that was seen prints the usage
        // even if another argument is wrong.
        if (key == 'h') return help = true;
        limitsPath = value;
        if (!value.empty()) return true;
        *why = "expects a file name";
        return false;
      },
      cli::SingleOperand(&input, "one database at a time"), &error);
  if (help) return std::cout << kHelp, 0;
  // A command line can parse well and still name no database; the parser has then left no message,
  // so one is set here.
  if (parsed && input.empty()) error = "names no file";
  if (!parsed || input.empty()) {
    std::cerr << "paramdb grayramp: " << error << "\n(paramdb grayramp --help shows the usage)\n";
    return 2;
  }
  RampLimits limits;
  if (!limitsPath.empty()) {
    std::ifstream file(limitsPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // The test is on the input stream: a failed open marks it, while an empty file marks only the
    // string stream and goes on as empty text.
    if (!file) {
      std::cerr << "paramdb grayramp: " << limitsPath << ": cannot read\n";
      return 1;
    }
    limits = LimitsFromDescription(text.str());
  }
  // The ramps are printed in full before the warnings, so the figures behind a warning stand above
  // it.
  const std::vector<SetRamp> ramps = GrayRamps(input);
  for (const SetRamp& r : ramps) {
    std::printf("model %d set 0x%08X (output mode %d)\n  gray     L*      a*      b*   ink %%\n",
                r.model, r.identifier, r.outputMode);
    for (const GrayStep& s : r.steps)
      std::printf("  %4d %6.1f %7.2f %7.2f %7.1f\n", s.gray, s.l, s.a, s.b, s.totalInk);
  }
  const std::vector<std::string> warnings = RampWarnings(ramps, limits);
  for (const std::string& w : warnings) std::cout << input << ": warning: " << w << "\n";
  return warnings.empty() ? 0 : 1;
}

}  // namespace paramdb
