/*
 * Settles the cmy table mode before a description is built. It works on a copy: one pass over the
 * colour tables notes which generated ones are made for 255 - v, and a second pass follows each
 * model's sets to their ink tables and fills in, accepts or refuses the model's mode. Entries of
 * an unexpected shape are passed over here without an error.
 */
#include "cmytablemode.h"

#include <map>
#include <string>

#include "jsonnode.h"

namespace paramdb {
namespace {

// False for a missing key, a string or 2.0, so the get<int64_t>() calls that follow it read real
// integers.
bool IsInt(const nlohmann::json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_number_integer();
}

}  // namespace

nlohmann::json WithCmyTableModes(const nlohmann::json& description) {
  nlohmann::json out = description;
  if (!out.is_object() || !out.contains("models") || !out["models"].is_array()) return out;
  // Generated tables by id: made for 255 - v, or the identity.
  std::map<int64_t, bool> linear;
  if (out.contains("colorTables") && out["colorTables"].is_array()) {
    for (const auto& t : out["colorTables"]) {
      if (!IsInt(t, "id") || !t.contains("generate") || !t["generate"].is_object()) continue;
      const auto& g = t["generate"];
      const int64_t id = t["id"].get<int64_t>();
      const bool balanced = g.contains("model") && g["model"] == "balanced";
      // A balanced table without "cmyTable" counts as linear, the same default GridFromGenerator
      // uses; the two must stay in step.
      linear[id] = g.contains("profile") ||
                   (balanced && (!g.contains("cmyTable") || g["cmyTable"] != "default"));
    }
  }
  for (size_t m = 0; m < out["models"].size(); ++m) {
    nlohmann::json& model = out["models"][m];
    // With "formatWord" the mode is already inside the word, and FormatWordFromJson refuses a
    // cmyTableMode beside it.
    if (!model.is_object() || !model.contains("sets") || !model["sets"].is_array() ||
        model.contains("formatWord") || model.contains("raw"))
      continue;
    const std::string place = "description.models[" + std::to_string(m) + "]";
    for (size_t s = 0; s < model["sets"].size(); ++s) {
      const nlohmann::json& set = model["sets"][s];
      if (!set.contains("color") || !IsInt(set["color"], "inkLutId")) continue;
      const int64_t ink = set["color"]["inkLutId"].get<int64_t>();
      // An id that is not in the map reads as false, so tables given by their values pass.
      if (!linear[ink]) continue;
      const std::string why = "set " + std::to_string(s) + "'s ink table " + std::to_string(ink) +
                              " is made for the cmy table 255 - v";
      // Tested before the missing mode is filled in: mode 2 would set format bits that a kind 0
      // table must not have.
      if (IsInt(model, "kind") && model["kind"] == 0) {
        throw DescriptionError(place, why +
                                          ", but a kind 0 model reads every ink table through "
                                          "the default cmy table: generate the table with "
                                          "\"cmyTable\": \"default\" or use kind 1 or 2");
      }
      if (!model.contains("cmyTableMode")) {
        // Later sets of this model then find mode 2 and pass.
        model["cmyTableMode"] = 2;
        continue;
      }
      const int64_t mode = IsInt(model, "cmyTableMode") ? model["cmyTableMode"].get<int64_t>() : -1;
      if (mode == 1 || mode == 2) continue;
      throw DescriptionError(place, why + ", which cmyTableMode " + std::to_string(mode) +
                                        " does not give (the print would come out far too "
                                        "light): give cmyTableMode 2 (or 1, or leave it out)");
    }
  }
  return out;
}

}  // namespace paramdb
