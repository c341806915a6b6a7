// The print options a model of a database offers, as a PPD shows them and
// the filter reads them back: which print modes, media (the sets' profile
// names), ink counts, dot depths and double width its parameter sets
// distinguish, and which set serves a combination of choices. The PPD
// writer and the filter both derive everything from here, so the choices a
// PPD offers are the ones the filter understands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "paramsetcatalog.h"

namespace printopts {

// PPD option keywords.
inline constexpr const char* kPrintMode = "PrintMode";
inline constexpr const char* kQuality = "cupsPrintQuality";
inline constexpr const char* kMedia = "MediaType";
inline constexpr const char* kInkSet = "InkSet";
inline constexpr const char* kDotBits = "DotBits";
inline constexpr const char* kDoubleWidth = "DoubleWidth";
inline constexpr const char* kBrightness = "Brightness";
inline constexpr const char* kGamma = "Gamma";
inline constexpr const char* kBalance[4] = {"BalanceCyan", "BalanceMagenta", "BalanceYellow",
                                            "BalanceBlack"};
inline constexpr const char* kAuto = "Auto";
// The PPD's keyword for the database file the filter reads.
inline constexpr const char* kDatabaseKeyword = "DotsDatabase";

struct ModelChoices {
  std::vector<int> printModes;     // distinct, in set order
  std::vector<std::string> media;  // distinct profile names, in set order
  std::vector<int> inkCounts;      // ascending
  std::vector<int> dotBits;        // ascending
  bool doubleWidth = false;        // some set prints only 2-bit dots (dot pairs)
  // The print modes of the three qualities: among the sets with the first
  // set's ink count, the first with the fewest bits, the first set, and the
  // first with the most bits.
  int draftMode = 0, normalMode = 0, highMode = 0;
};
ModelChoices ChoicesOf(const dotprint::CatalogModel& model);

// Choice keywords: "Mode3", "Inks6", "Bits2"; a profile name with everything
// but letters and digits dropped ("Sample Glossy" -> "SampleGlossy").
std::string ModeChoice(int mode);
std::string InkChoice(int inks);
std::string BitsChoice(int bits);
std::string MediaChoice(const std::string& profileName);
// "Draft", "Normal", "High" for 0, 1, 2.
const char* QualityChoice(int quality);

// What a job asks for; unset fields leave the choice to the database.
struct Request {
  std::optional<int> printMode;
  std::optional<std::string> media;  // profile name
  std::optional<int> inks, bits;
  bool doubleWidth = false;
  // Option=Choice for each field set, in the order given, for messages.
  std::vector<std::string> named;
};

bool Serves(const dotprint::CatalogModel& model, const dotprint::CatalogSet& set,
            const Request& request);

// The first set of `model` that serves `request`. Null with *error naming
// the options and values no set serves together and what the model offers.
const dotprint::CatalogSet* FindSet(const dotprint::CatalogModel& model, const Request& request,
                                    std::string* error);

}  // namespace printopts
