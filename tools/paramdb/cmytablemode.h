// The cmy table the colour library reads an ink table through is the
// model's choice (cmyTableMode), but whether a table prints right depends on
// how it was generated: profile tables and balanced tables with the linear
// cmy table are made for the cmy table 255 - v, which mode 2 gives (and mode 1
// over an identity matching table, the measured mode); mode 0 reads them
// through the default cmy table and prints far too light.
#pragma once

#include <nlohmann/json.hpp>

namespace paramdb {

// The description with cmyTableMode 2 on every model that uses such a table
// and gives no mode. Throws DescriptionError, naming the model, the set and
// the table, when a model's mode reads such a table through another cmy
// table (mode 0 or 3, or a kind 0 model, which has no mode).
nlohmann::json WithCmyTableModes(const nlohmann::json& description);

}  // namespace paramdb
