// Halftone table entries (key 20) from their JSON description: generic
// containers, the typed tables of each method, and the three flat forms.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "containertree.h"
#include "jsonnode.h"

namespace paramdb {

// The bytes of one halftone table entry described by `node` (the members
// other than "id").
std::vector<uint8_t> BuildHalftoneEntry(const JsonNode& node, const ContainerScrambler& scramble);

// One tone curve: {"gamma", "maximum"}, {"points"} or {"values"} (and
// "component", which the caller reads): 256 ink amounts.
std::array<int64_t, 256> ToneCurveFromJson(const JsonNode& node);

// Generic container from its JSON form: {"name", "items", "scrambled", "padding"}.
Container ContainerFromJson(const JsonNode& node);
nlohmann::json ContainerToJson(const Container& c);

}  // namespace paramdb
