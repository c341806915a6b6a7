// The build verb: a JSON description of printer models, colour tables and
// halftone tables turned into a parameter database.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "containertree.h"
#include "databasewriter.h"

namespace paramdb {

// `baseDir` resolves relative profile paths. Throws DescriptionError (with
// the place of the fault) on malformed input, std::runtime_error otherwise.
dbwriter::DatabaseWriter BuildDatabase(const nlohmann::json& description,
                                       const std::string& baseDir,
                                       const ContainerScrambler& scramble);

std::string ToHex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> FromHex(const std::string& text);

}  // namespace paramdb
