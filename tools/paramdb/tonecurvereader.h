// The tone curve of a component as the halftone methods read it from the
// database: the fraction of full ink each input level 0 ... 255 asks for.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace paramdb {

using CoverageCurve = std::array<double, 256>;

// Curve of `component` in halftone table `tableId` (the parameter set's
// tone-curve set, container or flat form) of the database file's bytes.
// False with *error when the table or the component's curve is missing.
bool ReadCoverageCurve(const std::vector<uint8_t>& file, uint32_t tableId, uint32_t component,
                       CoverageCurve* curve, std::string* error);

}  // namespace paramdb
