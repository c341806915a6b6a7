// Method facts: every method code a parameter set may name, with the
// registry index that runs it, a name for listings and what the method needs
// from the database. Header only and free of library types, so that the
// database and print tools read the same rows as the library.
#pragma once

#include <cstdint>

namespace dotrune {

// What a method reads from its component table.
enum class ComponentTableUse : uint8_t {
  kNone,     // no component table
  kDither,   // a dither matrix set (container or flat form 0)
  kHistory,  // dot-history thresholds and noise (container or flat form 2)
  kLevels,   // per-level weights, thresholds and noise
  kPair,     // a joint pair's tables
};

struct MethodFacts {
  int32_t code;   // as stored in a parameter set's component entry
  int32_t index;  // registry index
  const char* name;
  ComponentTableUse table;
  bool tableRequired;  // a component without a table cannot start
  bool diffusion;      // an error-diffusion method: two levels at least
  bool group;          // sees all components at once (HT2BinaryComponent)
};

// clang-format off
inline constexpr MethodFacts kMethodFacts[] = {
  // code index name                                         table                         required diffusion group
  {  0,   0, "ordered dither",                               ComponentTableUse::kDither,  true,  false, false},
  {300,   0, "ordered dither",                               ComponentTableUse::kDither,  true,  false, false},
  {256,   0, "ordered dither, matrices handed to the host",  ComponentTableUse::kDither,  false, false, false},
  {  2,   1, "ordered dither (second form)",                 ComponentTableUse::kDither,  true,  false, false},
  {301,   1, "ordered dither (second form)",                 ComponentTableUse::kDither,  true,  false, false},
  {  1,   2, "table error diffusion",                        ComponentTableUse::kNone,    false, true,  false},
  {302,   2, "table error diffusion",                        ComponentTableUse::kNone,    false, true,  false},
  {  3,   3, "table error diffusion (second form)",          ComponentTableUse::kNone,    false, true,  false},
  {303,   3, "table error diffusion (second form)",          ComponentTableUse::kNone,    false, true,  false},
  {  5,   4, "dot-history error diffusion",                  ComponentTableUse::kHistory, true,  true,  false},
  {304,   4, "dot-history error diffusion",                  ComponentTableUse::kHistory, true,  true,  false},
  {  7,   5, "per-level error diffusion",                    ComponentTableUse::kLevels,  true,  true,  false},
  {305,   5, "per-level error diffusion",                    ComponentTableUse::kLevels,  true,  true,  false},
  {306,   6, "joint two-component error diffusion",          ComponentTableUse::kPair,    true,  true,  true},
};
// clang-format on

// The row of a method code, or null for a code no method answers to.
[[nodiscard]] constexpr const MethodFacts* FactsOfMethodCode(int64_t code) {
  for (const MethodFacts& row : kMethodFacts) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace dotrune
