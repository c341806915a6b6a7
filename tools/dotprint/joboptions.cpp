// Command-line parsing and the choice of parameter set for a job.
#include "joboptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "commandline.h"

namespace dotprint {
namespace {

// The range check is done by cli::ParseWholeNumber. On failure *value keeps what it had.
bool ParseInt(const std::string& text, long low, long high, long* value) {
  long long v = 0;
  if (!cli::ParseWholeNumber(text, low, high, &v)) return false;
  *value = static_cast<long>(v);
  return true;
}

// "WxH", "W,H" or one number for both.
bool ParsePair(const std::string& text, long low, long high, long* a, long* b) {
  // Only the first separator splits the text, and each side must then be a number within the same
  // range: "600x1200" gives 600 and 1200, "600" gives 600 twice. *a may already be written when
  // the second number is refused, so callers use the results only on success.
  const size_t x = text.find_first_of("x,");
  if (x == std::string::npos) {
    if (!ParseInt(text, low, high, a)) return false;
    *b = *a;
    return true;
  }
  return ParseInt(text.substr(0, x), low, high, a) && ParseInt(text.substr(x + 1), low, high, b);
}

// Declared ahead because ShortSet, which comes first, quotes its text.
std::string SetMethods(const CatalogSet& set);

// Describes a set in one line for the messages of ChooseJob. The print mode and mode flag are not
// read from the set directly: ApplyIdentifier works them out into a zeroed scratch JobSettings.
std::string ShortSet(const CatalogModel& model, const CatalogSet& set) {
  JobSettings s;
  std::memset(&s, 0, sizeof s);
  ApplyIdentifier(model, set, &s);
  // "0x", eight digits and the terminator take 11 characters.
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", set.identifier);
  std::ostringstream out;
  out << id << " (" << ActiveComponents(set) << (ActiveComponents(set) == 1 ? " ink, " : " inks, ")
      << LargestOutputBits(set) << "-bit, print mode " << s.printMode << ", mode flag "
      << s.printModeFlag << "; " << SetMethods(set) << ")";
  return out.str();
}

// The methods of the halftoned inks, each once, with the codes that name it.
std::string SetMethods(const CatalogSet& set) {
  // A vector rather than a map, so that the methods are listed in the order in which the set's
  // components first use them.
  std::vector<std::pair<std::string, std::vector<uint32_t>>> methods;
  for (const CatalogComponent& c : set.components) {
    // A component with no output bits is not halftoned, so its method code says nothing about the
    // print. InksUsing skips it in the same way.
    if (c.outputBits == 0) continue;
    const std::string name = MethodName(c.methodCode);
    // Entries are matched by method name, not by code, so two codes with one name share an entry
    // and are listed together, as in "(code 1 or 302)".
    auto same = std::find_if(methods.begin(), methods.end(),
                             [&name](const auto& m) { return m.first == name; });
    if (same == methods.end()) {
      methods.push_back({name, {c.methodCode}});
    } else if (std::find(same->second.begin(), same->second.end(), c.methodCode) ==
               same->second.end()) {
      same->second.push_back(c.methodCode);
    }
  }
  std::string text;
  for (const auto& [name, codes] : methods) {
    text += (text.empty() ? "" : ", ") + name + " (code";
    for (size_t i = 0; i < codes.size(); ++i) text += (i ? " or " : " ") + std::to_string(codes[i]);
    text += ")";
  }
  return text.empty() ? "no halftoned ink" : text;
}

// Codes that name the same method (1 and 302, 0 and 300 ...) are one choice:
// the library runs the same routines for both.
bool SameMethod(uint32_t a, uint32_t b) { return MethodName(a) == MethodName(b); }

// How many of the set's halftoned inks use `method`, and how many there are.
std::pair<int, int> InksUsing(const CatalogSet& set, uint32_t method) {
  int using_ = 0, all = 0;
  for (const CatalogComponent& c : set.components) {
    if (c.outputBits == 0) continue;
    ++all;
    // The comparison adds 1 or 0. Callers compare the two counts to tell "every ink" from "some
    // ink".
    using_ += SameMethod(c.methodCode, method);
  }
  return {using_, all};
}

}  // namespace

namespace {

// Keys of the options without a short letter.
enum Key : int {
  // The enumerators count up from here; the short options use their letter itself as the key.
  kList = cli::kLongOnly,
  kRgb,
  kDoubleWidth,
  kNoPlanes,
  kNoPreview,
  kPreview,
  kSummary,
  kDatabase,
  kDatabaseDir,
  kThreads,
  kBandLines,
  kChartSize,
  kPreviewWidth,
  kModel,
  kMode,
  kModeFlag,
  kInks,
  kBits,
  kMethod,
  kSet,
  // The five selector keys must stay together and in this order, because TakeOption uses their
  // distance from kSelectorA as an array index.
  kSelectorA,
  kSelectorB,
  kSelectorC,
  kSelectorD,
  kSelectorE,
  kResolution,
  kBrightness,
  kBalance,
  kGamma,
  kAdjust,
  kMatching,
  kVersion,
  kRawDots,
  kDeviceInk,
  kMaxPixels,
  kMaxMemory,
  kJpegDamage,
};

// Each entry gives the long name, the key that TakeOption switches on, and whether the option
// takes a value. A new option needs an entry here and a case there; without the case it is
// reported as "is not handled".
const std::vector<cli::OptionDef> kOptions = {
    {"help", 'h', false},
    {"version", kVersion, false},
    {"list", kList, false},
    {"quiet", 'q', false},
    {"rgb", kRgb, false},
    {"device-ink", kDeviceInk, false},
    {"double-width", kDoubleWidth, false},
    {"no-planes", kNoPlanes, false},
    {"no-preview", kNoPreview, false},
    {"raw-dots", kRawDots, false},
    {"output", 'o', true},
    {"preview", kPreview, true},
    {"summary", kSummary, true},
    {"database", kDatabase, true},
    {"database-dir", kDatabaseDir, true},
    {"threads", kThreads, true},
    {"band-lines", kBandLines, true},
    {"chart-size", kChartSize, true},
    {"preview-width", kPreviewWidth, true},
    {"model", kModel, true},
    {"mode", kMode, true},
    {"mode-flag", kModeFlag, true},
    {"inks", kInks, true},
    {"bits", kBits, true},
    {"method", kMethod, true},
    {"set", kSet, true},
    {"selector-a", kSelectorA, true},
    {"selector-b", kSelectorB, true},
    {"selector-c", kSelectorC, true},
    {"selector-d", kSelectorD, true},
    {"selector-e", kSelectorE, true},
    {"resolution", kResolution, true},
    {"brightness", kBrightness, true},
    {"balance", kBalance, true},
    {"gamma", kGamma, true},
    {"adjust", kAdjust, true},
    {"matching", kMatching, true},
    {"max-pixels", kMaxPixels, true},
    {"max-memory", kMaxMemory, true},
    {"jpeg-damage", kJpegDamage, true},
};

// Stores one parsed option in *o. It checks the value alone; whether options suit each other or
// the chosen set is settled later, in ChooseJob. A false return leaves the reason in *why, worded
// to follow the option's name. An option given twice simply overwrites its field, so the later one
// counts.
bool TakeOption(int key, const std::string& value, Options* o, std::string* why) {
  // Sets the message and returns false, so that a case can refuse its value in a single return
  // statement.
  auto bad = [why](const char* what) {
    *why = what;
    return false;
  };
  // Scratch numbers shared by the cases. They are copied to the options only after the range
  // check, which also makes the narrowing casts below lossless.
  long v = 0, w = 0;
  switch (key) {
    case 'h':
      o->help = true;
      return true;
    case kVersion:
      o->version = true;
      return true;
    case kList:
      o->list = true;
      return true;
    case 'q':
      o->quiet = true;
      return true;
    case kRgb:
      o->rgbOutput = true;
      return true;
    case kDeviceInk:
      o->deviceInk = true;
      return true;
    case kDoubleWidth:
      o->doubleWidth = true;
      return true;
    case kNoPlanes:
      o->writePlanes = false;
      return true;
    case kRawDots:
      o->rawDots = true;
      return true;
    case kNoPreview:
      o->writePreview = false;
      return true;
    case 'o':
      if (value.empty()) return bad("expects a directory");
      o->outputDir = value;
      return true;
    case kPreview:
      if (value.empty()) return bad("expects a file name");
      o->previewPath = value;
      return true;
    case kSummary:
      if (value.empty()) return bad("expects a file name");
      o->summaryPath = value;
      return true;
    case kDatabase:
      if (value.empty()) return bad("expects a file name");
      o->database = value;
      return true;
    case kDatabaseDir:
      // Unlike the file names above, an empty directory is accepted.
      o->databaseDir = value;
      return true;
    case kThreads:
      if (!ParseInt(value, 1, 256, &v)) return bad("expects a thread count from 1 to 256");
      o->threads = static_cast<int>(v);
      return true;
    case kBandLines:
      if (!ParseInt(value, 1, 4096, &v)) return bad("expects 1 to 4096 lines");
      o->bandLines = static_cast<int>(v);
      return true;
    case kChartSize:
      // 32767 is the largest value an int16_t holds, the type ChooseJob stores the line width in.
      if (!ParsePair(value, 8, 32767, &v, &w)) return bad("expects WIDTHxHEIGHT, 8 to 32767 each");
      o->chartWidth = static_cast<int>(v);
      o->chartHeight = static_cast<int>(w);
      return true;
    case kMaxPixels:
      // The upper bound 2^40 needs a long of more than 32 bits, as on 64-bit Linux.
      if (!ParseInt(value, 1, 1L << 40, &v)) return bad("expects a pixel count from 1 to 2^40");
      o->limits.maxPixels = static_cast<uint64_t>(v);
      return true;
    case kMaxMemory:
      if (!ParseInt(value, 16, 1L << 20, &v)) return bad("expects 16 to 1048576 megabytes");
      // Megabytes become bytes by a shift of 20: 512 gives 536,870,912. The largest accepted
      // value, 2^20 megabytes, gives 2^40 bytes and fits easily.
      o->limits.maxBytes = static_cast<uint64_t>(v) << 20;
      return true;
    case kJpegDamage:
      if (value != "fail" && value != "warn") return bad("expects fail or warn");
      o->limits.warnOnDamage = value == "warn";
      return true;
    case kPreviewWidth:
      if (!ParseInt(value, 1, 32767, &v)) return bad("expects a width from 1 to 32767 pixels");
      o->previewWidth = static_cast<int>(v);
      return true;
    case kModel:
      // Model numbers may be negative; the range is that of the int16_t modelId in the job
      // settings.
      if (!ParseInt(value, -32768, 32767, &v)) return bad("expects a model number");
      o->model = static_cast<int>(v);
      return true;
    case kMode:
      if (!ParseInt(value, 0, 511, &v)) return bad("expects a print mode from 0 to 511");
      o->printMode = static_cast<int>(v);
      return true;
    case kModeFlag:
      if (!ParseInt(value, 0, 3, &v)) return bad("expects 0 to 3");
      o->modeFlag = static_cast<int>(v);
      return true;
    case kInks:
      if (!ParseInt(value, 1, 8, &v)) return bad("expects an ink count from 1 to 8");
      o->inks = static_cast<int>(v);
      return true;
    case kBits:
      // v & (v - 1) clears the lowest set bit, so it is zero only for powers of two: 4 & 3 is 0
      // and passes, 6 & 5 is 4 and is refused.
      if (!ParseInt(value, 1, 8, &v) || (v & (v - 1)) != 0) {
        return bad("expects 1, 2, 4 or 8 bits per dot");
      }
      o->bits = static_cast<int>(v);
      return true;
    case kMethod:
      if (!ParseInt(value, 0, 511, &v)) return bad("expects a method code from 0 to 511");
      o->method = static_cast<uint32_t>(v);
      return true;
    case kSet: {
      // Identifiers use all 32 bits, so they are parsed in a wider signed type than the 32-bit
      // field they end in.
      long long id = 0;
      if (!cli::ParseWholeNumber(value, 0, 0xFFFFFFFFLL, &id, true)) {
        return bad("expects a set identifier (0x... as --list shows it, or decimal)");
      }
      o->setId = static_cast<uint32_t>(id);
      return true;
    }
    case kSelectorA:
    case kSelectorB:
    case kSelectorC:
    case kSelectorD:
    case kSelectorE: {
      if (!ParseInt(value, -32768, 32767, &v)) return bad("expects a 16-bit number");
      // Indexed by the key's distance from kSelectorA: kSelectorC is 2 further on and picks
      // selectorC. The order here must match that of the Key enumerators.
      std::optional<int>* fields[] = {&o->selectorA, &o->selectorB, &o->selectorC, &o->selectorD,
                                      &o->selectorE};
      *fields[key - kSelectorA] = static_cast<int>(v);
      return true;
    }
    case kResolution:
      // The limit is 16383 because --double-width doubles the horizontal value: 32766 still fits
      // the int16_t field, while twice 16384 would not.
      if (!ParsePair(value, 1, 16383, &v, &w)) return bad("expects DPI or XDPIxYDPI, 1 to 16383");
      o->resolutionX = static_cast<int>(v);
      o->resolutionY = static_cast<int>(w);
      return true;
    case kBrightness:
      if (!ParseInt(value, -50, 50, &v)) return bad("expects -50 to 50");
      o->brightness = static_cast<int>(v);
      return true;
    case kBalance: {
      std::istringstream parts(value);
      std::string part;
      int n = 0;
      while (std::getline(parts, part, ',')) {
        // The test for n == 4 comes first, so a fifth number is refused before it could be written
        // past the four balances.
        if (n == 4 || !ParseInt(part, -50, 50, &v)) return bad("expects C,M,Y,K, each -50 to 50");
        o->balance[n++] = static_cast<int>(v);
      }
      // Fewer than four numbers are refused as well; a shorter list does not stand for zeros.
      if (n != 4) return bad("expects C,M,Y,K, each -50 to 50");
      return true;
    }
    case kGamma: {
      double g = 0;
      // The gamma is kept in tenths, rounded to nearest: 1.8 becomes 18. The range test ahead of
      // the cast keeps huge values from being converted to int, and whatever fails it becomes 0,
      // which is not among the offered values.
      const int g10 = cli::ParseDecimalNumber(value, &g) && g > 0 && g < 10
                          ? static_cast<int>(g * 10 + 0.5)
                          : 0;
      const bool offered = g10 == 10 || g10 == 14 || g10 == 18 || g10 == 22;
      // Rounding alone would let 1.84 pass as 18. The distance from the whole tenth, 0.4 here,
      // refuses it, while the tolerance of 1e-9 admits the tiny error of binary fractions.
      if (!offered || std::abs(g * 10 - g10) > 1e-9) {
        return bad("expects 1.0, 1.4, 1.8 or 2.2");
      }
      o->gamma10 = g10;
      return true;
    }
    case kAdjust:
      // Any other non-zero value acts as 2.
      if (!ParseInt(value, 0, 2, &v)) return bad("expects 0, 1 or 2");
      o->adjustMode = static_cast<int>(v);
      return true;
    case kMatching:
      // The library reads every other value as 0.
      if (!ParseInt(value, 0, 3, &v) || v == 1) return bad("expects 0, 2 or 3");
      o->matching = static_cast<int>(v);
      return true;
    default:
      // Reached only by a key that the table offers but no case takes.
      return bad("is not handled");
  }
}

}  // namespace

// Gives other code the very table that ParseOptions parses with, so the two cannot drift apart.
const std::vector<cli::OptionDef>& OptionTable() { return kOptions; }

// The general parser walks the arguments and calls back: the first function receives each option
// with its value, the second each operand. Both write straight into *o, so after a failure *o may
// hold the options that came before the faulty one.
bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
  return cli::ParseCommandLine(
      args, kOptions,
      [o](int key, const std::string& value, std::string* why) {
        return TakeOption(key, value, o, why);
      },
      [o](const std::string& operand, std::string* why) {
        if (!o->input.empty()) {
          *why = operand + ": only one input image can be printed at a time";
          return false;
        }
        o->input = operand;
        return true;
      },
      error);
}

namespace {

// Refuses colour settings the colour library would ignore for this set, so
// that no option is silently without effect.
bool CheckColourSettings(const Options& o, const CatalogModel& model, const CatalogSet& set,
                         const JobSettings& s, std::string* error) {
  // Expects settings whose adjustMode and printModeFlag are final, which is why ChooseJob calls it
  // only after filling them in. Balances count as given when one of them is not zero, so
  // "--balance 0,0,0,0" has nothing to refuse.
  const bool balanced = o.balance[0] || o.balance[1] || o.balance[2] || o.balance[3];
  // ChooseJob turns the adjustment on by itself for balances or matching, so this case arises only
  // when --adjust 0 was given beside them. o.matching is tested for being given, not for its
  // value: --matching 0 counts too.
  if (s.adjustMode == 0 && (balanced || o.matching)) {
    *error = std::string(balanced ? "--balance" : "--matching") +
             ": has no effect with --adjust 0 (the colour library then ignores balances and the "
             "matching method)";
    return false;
  }
  if (balanced && s.printModeFlag != 0) {
    *error =
        "--balance: has no effect on this set: the colour library turns the ink balances "
        "off for sets with a mode flag (this one has mode flag " +
        std::to_string(s.printModeFlag) + ")";
    return false;
  }
  // Bit 16 of the model's format flags marks sets without a black balance. Only a non-zero K is
  // refused then; C, M and Y stay usable.
  const bool noBlackBalance = (model.formatFlags >> 16) & 1;
  if (o.balance[3] != 0 && noBlackBalance) {
    *error = "--balance: the sets of model " + std::to_string(model.modelId) +
             " ignore the black balance (give 0 for K)";
    return false;
  }
  // The input gamma shapes the colour correction step and, without the
  // adjustment switch, a set's measured RGB-to-ink table; nothing else.
  const bool measuredCmy = ((model.formatFlags >> 18) & 3) == 1 && set.lutIdDefault != 0;
  // 14 is the default gamma of 1.4, which changes nothing and so is not refused. With --gamma 1.8
  // alone the adjustment is off, and the job passes only if the set's table is a measured one;
  // with --gamma 1.8 --balance 5,0,0,0 the adjustment is on and no matching runs, so it is
  // refused.
  if (o.gamma10 != 14 && !o.matching && !(s.adjustMode == 0 && measuredCmy)) {
    *error =
        "--gamma: has no effect on this job: the input gamma acts on the colour correction "
        "step (--matching) and on a measured RGB-to-ink table with --adjust 0; " +
        std::string(measuredCmy ? "balances and --adjust turn the measured table off"
                                : "this set's table is not measured");
    return false;
  }
  return true;
}

}  // namespace

// Picks the model, then the set, then fills the job settings from the set and the options. On
// false *error says why, and choice->settings may be partly filled, so the choice is to be used
// only after true. The order matters: the set's identifier supplies fields that the later colour
// checks read.
bool ChooseJob(const Options& o, const Catalog& catalog, int lineWidth,
               const std::string& databaseName, const std::string& databaseDir, JobChoice* choice,
               std::string* error) {
  const CatalogModel* model = nullptr;
  for (const CatalogModel& m : catalog.models) {
    // A named model is taken whatever its kind, so that the check below can say what is wrong with
    // it. Without a name, the first model of a readable kind that has at least one set is taken.
    if (o.model ? m.modelId == *o.model : (m.kind >= 0 && m.kind <= 2 && !m.sets.empty())) {
      model = &m;
      break;
    }
  }
  if (model == nullptr) {
    *error = o.model
                 ? "the database has no parameter set table for model " + std::to_string(*o.model)
                 : "the database offers no parameter sets";
    return false;
  }
  if (model->kind < 0 || model->kind > 2) {
    *error = "model " + std::to_string(model->modelId) + " has a parameter set table of kind " +
             std::to_string(model->kind) + ", which the libraries do not read";
    return false;
  }

  JobSettings& s = choice->settings;
  // Cleared first, because the settings are filled field by field and the rest must be zero.
  std::memset(&s, 0, sizeof s);
  s.modelId = static_cast<int16_t>(model->modelId);
  s.selectorE = 127;
  // These are tests for presence, not for value, so "--selector-a 0" also switches to the raw
  // fields. One selector is enough; the others then take their defaults, 127 for E and 0 for the
  // rest.
  const bool raw = o.selectorA || o.selectorB || o.selectorC || o.selectorD || o.selectorE;
  std::optional<uint32_t> wanted = o.setId;
  if (raw) {
    s.printMode = static_cast<int16_t>(o.printMode.value_or(0));
    s.printModeFlag = static_cast<int16_t>(o.modeFlag.value_or(0));
    s.selectorA = static_cast<int16_t>(o.selectorA.value_or(0));
    s.selectorB = static_cast<int16_t>(o.selectorB.value_or(0));
    s.selectorC = static_cast<int16_t>(o.selectorC.value_or(0));
    s.selectorD = static_cast<int16_t>(o.selectorD.value_or(0));
    s.selectorE = static_cast<int16_t>(o.selectorE.value_or(127));
    // The set is now looked up by the identifier these fields make. The print mode and mode flag
    // went into the fields given to IdentifierOf, which is why `fits` does not compare them again
    // for raw jobs.
    wanted = IdentifierOf(model->kind, s);
  }

  // Every job option but --method narrows the sets; --method then prefers a
  // set whose halftoned inks all use the method, else one where some do.
  auto fits = [&](const CatalogSet& set) {
    // Each candidate is decoded into a scratch structure, so that trying sets does not disturb the
    // settings being built in s.
    JobSettings fields;
    std::memset(&fields, 0, sizeof fields);
    ApplyIdentifier(*model, set, &fields);
    if (wanted && set.identifier != *wanted) return false;
    // The optional's presence is tested apart from its value, so "--mode 0" asks for print mode 0
    // and is not taken for "no mode given".
    if (!raw && o.printMode && fields.printMode != *o.printMode) return false;
    if (!raw && o.modeFlag && fields.printModeFlag != *o.modeFlag) return false;
    if (o.inks && ActiveComponents(set) != *o.inks) return false;
    // RGB output prints three inks: --rgb alone takes a set made for it.
    if (o.rgbOutput && !o.inks && !wanted && !o.printMode && ActiveComponents(set) != 3)
      return false;
    if (o.bits && LargestOutputBits(set) != *o.bits) return false;
    return true;
  };
  // The first set that fits at all, the first whose halftoned inks all use the method, and the
  // first in which some ink does. All three follow the order of the catalog and, once found, are
  // not replaced by a later set.
  const CatalogSet* plain = nullptr;
  const CatalogSet* everyInk = nullptr;
  const CatalogSet* someInk = nullptr;
  for (const CatalogSet& set : model->sets) {
    if (!fits(set)) continue;
    if (plain == nullptr) plain = &set;
    // Without --method the first fitting set is the answer; with it the search goes on, since a
    // later set may suit the method better.
    if (!o.method) break;
    const auto [using_, all] = InksUsing(set, *o.method);
    // A set without halftoned inks has both counts at 0, which would pass as "all inks use it";
    // all > 0 keeps it out.
    if (using_ == all && all > 0 && everyInk == nullptr) everyInk = &set;
    if (using_ > 0 && someInk == nullptr) someInk = &set;
  }
  // With --method, a plain fit does not count: if no fitting set uses the method, `chosen` is null
  // and the job is refused below, even though `plain` was found.
  const CatalogSet* chosen = !o.method ? plain : everyInk != nullptr ? everyInk : someInk;
  // Cleared so that a JobChoice used before does not keep an old note.
  choice->note.clear();
  // The note is written only when --method changed the outcome. `plain` can be dereferenced here,
  // because a set reaches the other two only after `plain` has been filled.
  if (chosen != nullptr && o.method && chosen != plain) {
    const auto [using_, all] = InksUsing(*chosen, *o.method);
    std::ostringstream note;
    note << "--method " << *o.method << " (" << MethodName(*o.method) << ") chooses set "
         << ShortSet(*model, *chosen) << ", the first set of the job "
         << (using_ == all ? "whose inks all use it"
                           : "in which any ink uses it (" + std::to_string(using_) + " of " +
                                 std::to_string(all) + " do)")
         << "; without --method the job gets set " << ShortSet(*model, *plain);
    choice->note = note.str();
  }
  if (chosen == nullptr) {
    std::ostringstream out;
    out << "no parameter set of model " << model->modelId << " matches the job (";
    // Empty before the first condition and ", " after it, so the conditions are joined without a
    // leading comma. Each statement sets it by the comma operator after printing.
    const char* sep = "";
    if (wanted) {
      char id[16];
      std::snprintf(id, sizeof id, "0x%08X", *wanted);
      out << sep << "identifier " << id, sep = ", ";
    }
    if (o.printMode) out << sep << "print mode " << *o.printMode, sep = ", ";
    if (o.modeFlag) out << sep << "mode flag " << *o.modeFlag, sep = ", ";
    if (o.inks) out << sep << *o.inks << (*o.inks == 1 ? " ink" : " inks"), sep = ", ";
    if (o.bits) out << sep << *o.bits << "-bit dots", sep = ", ";
    if (o.method) {
      out << sep << "method code " << *o.method << ", " << MethodName(*o.method), sep = ", ";
    }
    out << "); it offers:";
    // Lists every set of the model, not just the near misses, so that the message shows what could
    // be asked for instead.
    for (const CatalogSet& set : model->sets) out << "\n  " << ShortSet(*model, set);
    *error = out.str();
    return false;
  }
  // The same decoding as in `fits`, now into the real settings: the fields come from the set
  // found, also when the options named none of them.
  ApplyIdentifier(*model, *chosen, &s);
  // Only models of kind 2 keep the selector E that the identifier gives; for the others it goes
  // back to 127.
  if (model->kind != 2) s.selectorE = 127;

  // Equal size is refused too, because the terminating zero needs the last character of the field.
  if (databaseName.size() >= sizeof s.databaseName) {
    *error = "database file name \"" + databaseName + "\" is longer than " +
             std::to_string(sizeof s.databaseName - 1) + " characters";
    return false;
  }
  // The extra byte copies the terminator.
  std::memcpy(s.databaseName, databaseName.c_str(), databaseName.size() + 1);
  // Only a pointer is stored, so the caller's databaseDir string has to outlive the settings and
  // stay unchanged. An empty string is passed on as null.
  s.databaseDir = databaseDir.empty() ? nullptr : databaseDir.c_str();
  // A and B are the image's resolution, C and D the printed one.
  s.resolutionA = static_cast<int16_t>(o.resolutionX);
  // With --double-width a pixel becomes two dots across, so an image at 600 dpi prints at 1200
  // horizontally and still 600 vertically.
  s.resolutionC = static_cast<int16_t>(o.doubleWidth ? 2 * o.resolutionX : o.resolutionX);
  s.resolutionB = s.resolutionD = static_cast<int16_t>(o.resolutionY);
  s.maxLinePixels = static_cast<int16_t>(lineWidth);
  s.inputGamma = static_cast<int16_t>(o.gamma10);
  s.brightness = static_cast<int16_t>(o.brightness);
  s.balanceC = static_cast<int16_t>(o.balance[0]);
  s.balanceM = static_cast<int16_t>(o.balance[1]);
  s.balanceY = static_cast<int16_t>(o.balance[2]);
  s.balanceK = static_cast<int16_t>(o.balance[3]);
  s.matchingMethod = static_cast<int16_t>(o.matching.value_or(0));
  const bool balanced = o.balance[0] || o.balance[1] || o.balance[2] || o.balance[3];
  // An explicit --adjust wins. Otherwise the adjustment goes on when a balance is not zero or
  // --matching was given, even as --matching 0, and stays off for everything else.
  s.adjustMode = static_cast<int16_t>(o.adjustMode.value_or(balanced || o.matching ? 1 : 0));
  // Has to follow the lines above, since it judges the final adjustMode and the mode flag taken
  // from the set.
  if (!CheckColourSettings(o, *model, *chosen, s, error)) return false;
  s.rgbOutput = o.rgbOutput ? 1 : 0;
  // Both pointers lead into the catalog, so the catalog must outlive the choice and its model and
  // set lists must not change meanwhile.
  choice->model = model;
  choice->set = chosen;
  return true;
}

// Builds the text afresh at each call, because the default database is known only at run time. The
// pixel and memory defaults are inserted from the constants the limits use, so the help cannot
// disagree with them; the other defaults are written out and must be kept in step by hand.
std::string HelpText(const std::string& defaultDatabase) {
  // A raw string ends at the first closing parenthesis followed by a quotation mark, so the text
  // must not contain that pair. The literal is closed and reopened around each inserted value.
  return R"(Usage: dotprint [OPTIONS] [IMAGE]

Prints IMAGE the way a host printer driver does: colour conversion to ink
planes, halftoning of every ink to dots, band by band. Without IMAGE it prints
the built-in test chart; IMAGE - reads the image from standard input. Writes
one PNG per ink with the dot values (1, 2 or 4 bits, at the printed dpi), a
simulated print preview and a JSON summary.

Images: PNG, JPEG, TIFF, PNM (PBM, PGM, PPM, plain or binary) and PAM; gray or
RGB, with or without alpha (laid over white paper), 1 to 16 bits per sample
(more than 8 are rounded to 8). CMYK images are refused (device values:
--device-ink). An embedded ICC profile is converted to sRGB; EXIF and TIFF
orientation is applied; of a TIFF with several pages the first is printed and
a warning names the others.
A CUPS or PWG raster IMAGE prints every page, each into DIR/page<N>/, and all
pages' dots into DIR/dots.ras, as the CUPS filter rastertodots writes them.

Job: which parameter set prints (the first that matches; see --list):
  --model N            printer model (default: the first model of the database)
  --mode N             print mode, 0 to 511
  --mode-flag N        print mode flag, 0 to 3
  --inks N             number of halftoned inks, 1 to 8
  --bits N             bits per dot: 1, 2, 4 or 8
  --method CODE        halftoning method, by a code --list shows (0 to 511);
                       codes that name the same method (1 and 302, ...) are
                       one choice. Of the sets the other options leave, the
                       first whose inks all use the method is chosen, else the
                       first in which some ink does; when that is not the set
                       the job would get without it, standard error says so.
  --set ID             parameter set by identifier: 0x... as --list shows it,
                       or decimal
  --selector-a..-e N   raw selector fields, -32768 to 32767; the set is then
                       found by the libraries' own identifier rule
  --resolution D|XxY   resolution of the image in dpi, 1 to 16383 (default
                       600); the print has the same unless --double-width
  --double-width       print every pixel as two dots side by side (twice the
                       horizontal resolution; sets with 2-bit dot pairs)

Colour: what the colour library does with the ink. Before its ink table it
turns RGB into cyan, magenta and yellow amounts and splits them into a black
part (the amount common to all three: all of a gray) and a chromatic part
(what is left); the settings below reshape those parts.
  --brightness N       -50 to 50 (default 0): positive values raise every ink
                       (black included), a darker print; negative lower it
  --balance C,M,Y,K    each -50 to 50 (default 0): positive raises that ink,
                       negative lowers it. C, M and Y act on the chromatic part
                       only, so they leave grays unchanged; K acts on the
                       black part. Turns --adjust on. Refused where the
                       library ignores balances: sets with a mode flag, and K
                       on models that have no black balance.
  --matching N         0, 2 or 3: run the colour correction step (input gamma,
                       then a matching table of the set: 0 its default table,
                       2 and 3 its other two) on the image before conversion,
                       as a host does. Turns --adjust on. Without it no
                       correction runs.
  --gamma G            input gamma 1.0, 1.4 (default, no change), 1.8 or 2.2 of
                       the colour correction step; also shapes a measured
                       RGB-to-ink table with --adjust 0. Refused where it
                       changes nothing.
  --adjust N           colour adjustment switch: 0 off (balances and matching
                       are ignored, the set's own RGB-to-ink table is used), 1
                       on (balances and the matching method count, and the
                       RGB-to-ink table is the plain inverse 255 - value), 2
                       the same as 1 but the library reports it as off.
                       Default: 1 with --balance or --matching, else 0
  --rgb                RGB output: the colour library produces printed RGB,
                       whose complements are halftoned as cyan, magenta, yellow;
                       without --mode, --set or --inks it takes a three-ink set
  --device-ink         IMAGE is a TIFF of device values, one channel per ink
                       of the set (cyan, magenta, yellow, black, light cyan,
                       light magenta, light black; separated samples are ink
                       amounts, RGB and gray ones light): they go straight to
                       the halftone, with the colour tables bypassed
  --database FILE      parameter database (default: )" +
         defaultDatabase + R"()
  --database-dir DIR   directory of the database (default: that of FILE)
  --list               list the parameter sets the database offers and exit

Output:
  -o, --output DIR     directory for the results (default: out); dot planes
                       of an earlier run there are replaced
  --preview FILE       preview picture (default: DIR/preview.png)
  --summary FILE       JSON summary (default: DIR/summary.json)
  --preview-width N    the preview is reduced to at most N pixels across, 1 to
                       32767 (default 1200)
  --raw-dots           the preview shows the dots at 1:1 (reduced only to fit
                       --preview-width), not the print as seen: by default
                       the dots are averaged in linear light to 150 pixels per
                       inch, where a reader no longer tells single dots apart
  --no-planes          do not write the dot planes
  --no-preview         do not write the preview
  --chart-size WxH     size of the test chart in pixels, 8 to 32767 each
                       (default 2400x1600)

Running:
  --threads N          worker threads, 1 to 256 (default: the number of
                       cores). Each halftoned component has its own halftone
                       handle and is worked on by one thread at a time (the two
                       members of a joint pair share one); with fewer threads
                       than handles, components share handles, halftoned
                       together line by line (the same dots). Colour
                       conversion splits each band among the threads, one
                       colour context per thread.
  --band-lines N       lines per band, 1 to 4096 (default 64)
  --max-pixels N       refuse images of more than N pixels (default )" +
         std::to_string(kDefaultMaxPixels) + R"()
  --max-memory MB      refuse images whose decoding needs more than MB megabytes,
                       16 to 1048576 (default )" +
         std::to_string(kDefaultMaxMegabytes) + R"(): interlaced PNGs,
                       progressive JPEGs and turned images are held whole,
                       TIFF strips and tiles one at a time, the rest row by row
  --jpeg-damage fail|warn  a JPEG whose data is damaged (cut short, a broken
                       scan) fails (the default), or prints with a warning,
                       what cannot be decoded in gray
  -q, --quiet          no progress bar (it is shown only on a terminal anyway)
  -h, --help           this text
  --version            the version of dotprint

Numbers are decimal ("010" is ten); a value with anything after the number
is refused. Options may be abbreviated while unambiguous; "--" ends them.

Determinism: the dots do not depend on --threads for ink tables that map
white to no ink. The colour library gives a pixel of the same colour as the
previous one that pixel's result, and starts every line as if the previous
pixel were white with no ink; a later white pixel is looked up in the
context's colour cache, whose white entry holds no ink until another colour
shares its slot. So with a table that inks white, the ink of a white pixel
depends on which colours the context converted before, and that history
changes when the lines of a band are split among a different number of
contexts.
)";
}

}  // namespace dotprint
