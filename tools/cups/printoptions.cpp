/*
 * Derives from a model's parameter sets what can be chosen and which set fits a request. ChoicesOf
 * gathers the distinct values for the PPD, and Serves tests one set against a Request with the
 * same helpers, so an offered value is compared just as it was gathered. FindSet runs Serves over
 * the sets in order and, when none fits, drops one named choice at a time to build a hint.
 */
#include "printoptions.h"

#include <algorithm>
#include <cctype>

namespace printopts {
namespace {

using dotprint::CatalogModel;
using dotprint::CatalogSet;

int PrintModeOf(const CatalogModel& model, const CatalogSet& set) {
  // Zeroed first, so a field ApplyIdentifier leaves alone reads as 0.
  JobSettings fields{};
  dotprint::ApplyIdentifier(model, set, &fields);
  return fields.printMode;
}

bool OnlyPairs(const CatalogSet& set) {
  // Needs at least one active component: bits 2, 0, 2 give true, 2, 1 give false, and 0, 0 give
  // false.
  bool any = false;
  for (const dotprint::CatalogComponent& c : set.components) {
    if (c.outputBits == 0) continue;
    if (c.outputBits != 2) return false;
    any = true;
  }
  return any;
}

template <typename T>
void AddOnce(std::vector<T>* list, const T& value) {
  if (std::find(list->begin(), list->end(), value) == list->end()) list->push_back(value);
}

}  // namespace

ModelChoices ChoicesOf(const CatalogModel& model) {
  ModelChoices c;
  for (const CatalogSet& set : model.sets) {
    AddOnce(&c.printModes, PrintModeOf(model, set));
    AddOnce(&c.media, set.profileName1);
    AddOnce(&c.inkCounts, dotprint::ActiveComponents(set));
    AddOnce(&c.dotBits, dotprint::LargestOutputBits(set));
    c.doubleWidth = c.doubleWidth || OnlyPairs(set);
  }
  std::sort(c.inkCounts.begin(), c.inkCounts.end());
  std::sort(c.dotBits.begin(), c.dotBits.end());
  // front() needs a set; a model without any keeps all three quality modes at 0.
  if (model.sets.empty()) return c;
  const CatalogSet& first = model.sets.front();
  const int inks = dotprint::ActiveComponents(first);
  const CatalogSet* draft = &first;
  const CatalogSet* high = &first;
  for (const CatalogSet& set : model.sets) {
    if (dotprint::ActiveComponents(set) != inks) continue;
    const int bits = dotprint::LargestOutputBits(set);
    // Strict comparisons keep the earlier set on a tie: with bits 2, 1, 1, 4 and equal ink counts,
    // draft is the second set and high the fourth.
    if (bits < dotprint::LargestOutputBits(*draft)) draft = &set;
    if (bits > dotprint::LargestOutputBits(*high)) high = &set;
  }
  c.draftMode = PrintModeOf(model, *draft);
  c.normalMode = PrintModeOf(model, first);
  c.highMode = PrintModeOf(model, *high);
  return c;
}

std::string ModeChoice(int mode) { return "Mode" + std::to_string(mode); }
std::string InkChoice(int inks) { return "Inks" + std::to_string(inks); }
std::string BitsChoice(int bits) { return "Bits" + std::to_string(bits); }

std::string MediaChoice(const std::string& profileName) {
  std::string keyword;
  for (char ch : profileName) {
    // The cast matters because isalnum is undefined for negative char values other than EOF.
    if (std::isalnum(static_cast<unsigned char>(ch))) keyword += ch;
  }
  return keyword.empty() ? "Plain" : keyword;
}

const char* QualityChoice(int quality) {
  static const char* const kNames[] = {"Draft", "Normal", "High"};
  return kNames[std::clamp(quality, 0, 2)];
}

bool Serves(const CatalogModel& model, const CatalogSet& set, const Request& r) {
  // An unset field passes, so an empty Request is served by any set.
  if (r.printMode && PrintModeOf(model, set) != *r.printMode) return false;
  if (r.media && set.profileName1 != *r.media) return false;
  if (r.inks && dotprint::ActiveComponents(set) != *r.inks) return false;
  if (r.bits && dotprint::LargestOutputBits(set) != *r.bits) return false;
  return !r.doubleWidth || OnlyPairs(set);
}

const CatalogSet* FindSet(const CatalogModel& model, const Request& request, std::string* error) {
  for (const CatalogSet& set : model.sets) {
    if (Serves(model, set, request)) return &set;
  }
  std::string asked;
  for (const std::string& n : request.named) asked += (asked.empty() ? "" : ", ") + n;
  *error = "no parameter set of model " + std::to_string(model.modelId) + " serves " +
           (asked.empty() ? std::string("the job") : asked);
  // The last choice that, left out, lets a set serve the rest is the one to change.
  for (size_t i = request.named.size(); i-- > 0;) {
    Request without = request;
    without.named.clear();
    const std::string& n = request.named[i];
    const std::string option = n.substr(0, n.find('='));
    // Both keywords fill printMode, as ReadJob turns a quality into a mode.
    if (option == kPrintMode || option == kQuality) without.printMode.reset();
    if (option == kMedia) without.media.reset();
    if (option == kInkSet) without.inks.reset();
    if (option == kDotBits) without.bits.reset();
    if (option == kDoubleWidth) without.doubleWidth = false;
    for (const CatalogSet& set : model.sets) {
      if (Serves(model, set, without)) {
        *error += "; without " + n + " it would print";
        return nullptr;
      }
    }
  }
  return nullptr;
}

}  // namespace printopts
