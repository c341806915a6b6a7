// The checks a database must pass, shared by `paramdb check` and by
// `paramdb build`, which writes nothing that check would reject.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dbcheck.h"

namespace paramdb {

// Every entry loaded as the libraries read it and, when that finds nothing,
// every parameter set initialised by both libraries. `path` names the file
// the bytes were read from; without it they are written to a private
// temporary file for the libraries.
std::vector<Problem> ValidateDatabase(const std::vector<uint8_t>& file,
                                      const std::string& path = "");

// Where in the description the entry of a problem comes from, for example
// "description.models[0].sets[3]" or "description.colorTables[2]".
std::string PlaceInDescription(const nlohmann::json& description, const Problem& problem);

}  // namespace paramdb
