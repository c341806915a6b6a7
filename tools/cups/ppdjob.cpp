/*
 * Turns the marked choices of a PPD and three IPP attributes into a Request and dotprint options.
 * ReadJob first translates the attributes into marks on the PPD, then reads the settings back
 * through Marked, so an attribute can replace a choice marked earlier. Choices that select a
 * parameter set land in the Request, each with a Keyword=choice entry that FindSet uses in its
 * messages, while the adjustments go straight into the job options. The first choice that cannot
 * be read ends the work with *error set, and fields filled before that keep their values.
 */
#include "ppdjob.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace printopts {
namespace {

// The marked choice of `keyword`, or "" when the PPD has no such option.
std::string Marked(ppd_file_t* ppd, const char* keyword) {
  ppd_choice_t* choice = ppdFindMarkedChoice(ppd, keyword);
  return choice != nullptr ? choice->choice : "";
}

// The number after `prefix` in `choice` ("Mode12" -> 12); false when it is not one.
bool NumberAfter(const std::string& choice, const char* prefix, int* value) {
  const size_t n = std::strlen(prefix);
  // The cap of six digits keeps atoi in range: Mode999999 passes, Mode1000000 does not. A bare
  // prefix is refused as well.
  if (choice.compare(0, n, prefix) != 0 || choice.size() == n || choice.size() > n + 6) {
    return false;
  }
  for (size_t i = n; i < choice.size(); ++i) {
    if (choice[i] < '0' || choice[i] > '9') return false;
  }
  *value = std::atoi(choice.c_str() + n);
  return true;
}

// "N25" -> -25, "P10" -> 10, "0" -> 0.
bool SignedChoice(const std::string& choice, int limit, int* value) {
  int v = 0;
  if (choice == "0") {
    v = 0;
  } else if (NumberAfter(choice, "N", &v)) {
    v = -v;
  } else if (!NumberAfter(choice, "P", &v)) {
    return false;
  }
  // The limit is inclusive, and *value changes only on success: with limit 50, N60 becomes -60 and
  // fails, leaving the caller's default.
  if (v < -limit || v > limit) return false;
  *value = v;
  return true;
}

std::string Unknown(const char* option, const std::string& choice) {
  return std::string(option) + "=" + choice + " is not a choice of this printer's PPD";
}

// A "<prefix>N" choice of `keyword` into *field; Auto leaves it unset.
bool NumberedChoice(ppd_file_t* ppd, const char* keyword, const char* prefix,
                    std::optional<int>* field, Request* r, std::string* error) {
  const std::string choice = Marked(ppd, keyword);
  if (choice.empty() || choice == kAuto) return true;
  int value = 0;
  if (!NumberAfter(choice, prefix, &value)) {
    *error = Unknown(keyword, choice);
    return false;
  }
  *field = value;
  // The text before the equals sign must be the option keyword, as FindSet cuts it out to know
  // which field to drop.
  r->named.push_back(std::string(keyword) + "=" + choice);
  return true;
}

}  // namespace

bool ReadJob(ppd_file_t* ppd, int optionCount, cups_option_t* options,
             const dotprint::CatalogModel& model, Request* r, dotprint::Options* job,
             std::string* error) {
  const ModelChoices offered = ChoicesOf(model);
  job->model = model.modelId;

  // IPP attributes the spooler passes as job options.
  if (const char* q = cupsGetOption("print-quality", optionCount, options)) {
    const int quality = std::atoi(q);
    if (quality < 3 || quality > 5) {
      *error = std::string("print-quality=") + q + " is not 3 (draft), 4 (normal) or 5 (high)";
      return false;
    }
    ppdMarkOption(ppd, kQuality, QualityChoice(quality - 3));
  }
  if (const char* mode = cupsGetOption("print-color-mode", optionCount, options)) {
    if (std::strcmp(mode, "monochrome") == 0) ppdMarkOption(ppd, kInkSet, InkChoice(1).c_str());
  }
  if (const char* type = cupsGetOption("media-type", optionCount, options)) {
    bool known = false;
    for (const std::string& m : offered.media) {
      // The job may give the profile name or its PPD keyword, in either letter case.
      if (strcasecmp(type, m.c_str()) == 0 || strcasecmp(type, MediaChoice(m).c_str()) == 0) {
        ppdMarkOption(ppd, kMedia, MediaChoice(m).c_str());
        known = true;
      }
    }
    if (!known) {
      *error = std::string("media-type=") + type + " is no media of model " +
               std::to_string(model.modelId);
      return false;
    }
  }

  const std::string mode = Marked(ppd, kPrintMode);
  int value = 0;
  if (mode == kAuto || mode.empty()) {
    // The PPD can mark a default quality even when the job names none, so the mark alone does not
    // show a wish; the job's own options do. Without one, printMode stays unset and the other
    // choices pick the set.
    const bool asked = cupsGetOption(kQuality, optionCount, options) != nullptr ||
                       cupsGetOption("print-quality", optionCount, options) != nullptr;
    const std::string quality = Marked(ppd, kQuality);
    if (asked) {
      const int modes[3] = {offered.draftMode, offered.normalMode, offered.highMode};
      bool found = false;
      for (int q = 0; q < 3; ++q) {
        if (quality == QualityChoice(q)) {
          r->printMode = modes[q];
          found = true;
        }
      }
      if (!found) {
        *error = Unknown(kQuality, quality);
        return false;
      }
      r->named.push_back(std::string(kQuality) + "=" + quality);
    }
  } else if (NumberAfter(mode, "Mode", &value)) {
    // An explicit mode wins over the quality. Its number is not compared with the offered modes
    // here; FindSet fails when no set has it.
    r->printMode = value;
    r->named.push_back(std::string(kPrintMode) + "=" + mode);
  } else {
    *error = Unknown(kPrintMode, mode);
    return false;
  }

  const std::string media = Marked(ppd, kMedia);
  if (!media.empty() && media != kAuto) {
    for (const std::string& m : offered.media) {
      // MediaChoice drops characters and cannot be reversed, so each profile name is encoded again
      // and compared: Sample Glossy matches SampleGlossy.
      if (MediaChoice(m) == media) r->media = m;
    }
    if (!r->media) {
      *error = Unknown(kMedia, media);
      return false;
    }
    r->named.push_back(std::string(kMedia) + "=" + media);
  }
  if (!NumberedChoice(ppd, kInkSet, "Inks", &r->inks, r, error) ||
      !NumberedChoice(ppd, kDotBits, "Bits", &r->bits, r, error)) {
    return false;
  }
  const std::string pairs = Marked(ppd, kDoubleWidth);
  // WritePpd leaves this option out when no set prints only dot pairs; the empty string then means
  // off.
  if (pairs == "True") {
    r->doubleWidth = true;
    r->named.push_back(std::string(kDoubleWidth) + "=True");
  } else if (!pairs.empty() && pairs != "False") {
    *error = Unknown(kDoubleWidth, pairs);
    return false;
  }
  job->doubleWidth = r->doubleWidth;

  const std::string brightness = Marked(ppd, kBrightness);
  if (!brightness.empty() && !SignedChoice(brightness, 50, &job->brightness)) {
    *error = Unknown(kBrightness, brightness);
    return false;
  }
  const std::string gamma = Marked(ppd, kGamma);
  if (!gamma.empty()) {
    // Gamma is kept in tenths, so 14 stands for 1.4.
    if (gamma != "10" && gamma != "14" && gamma != "18" && gamma != "22") {
      *error = Unknown(kGamma, gamma);
      return false;
    }
    job->gamma10 = std::atoi(gamma.c_str());
  }
  for (int k = 0; k < 4; ++k) {
    const std::string balance = Marked(ppd, kBalance[k]);
    // kBalance and job->balance share the index k, and an absent option keeps the value already
    // there.
    if (!balance.empty() && !SignedChoice(balance, 50, &job->balance[k])) {
      *error = Unknown(kBalance[k], balance);
      return false;
    }
  }
  return true;
}

}  // namespace printopts
