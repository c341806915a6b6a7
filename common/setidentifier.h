// Parameter set identifiers: the two rules that compute a record's identifier
// from JobSettings, and their inverse, the settings an identifier stands for.
// Header only, so the tools that list or check sets use these same rules.
#pragma once

#include <cstdint>

#include "jobsettings.h"

namespace common {

// selectorE's "none": it computes as 0 in a method 1 identifier, and it is
// what the inverse gives for the identifiers of kinds 0 and 1, which hold no
// selectorE.
inline constexpr int16_t kSelectorNone = 127;

namespace identifierdetail {
constexpr uint32_t Field(int16_t v) { return static_cast<uint32_t>(static_cast<uint16_t>(v)); }
}  // namespace identifierdetail

// Method 0 (tables of kinds 0 and 1).
[[nodiscard]] constexpr uint32_t SetIdentifierMethod0(const JobSettings& settings) {
  using identifierdetail::Field;
  return (Field(settings.selectorA) & 0x1Fu) | (Field(settings.printMode) & 0x1FFu) << 5 |
         (Field(settings.printModeFlag) & 3u) << 14 | (Field(settings.selectorB) & 0xFFu) << 16;
}

// Method 1 (tables of kind 2).
[[nodiscard]] constexpr uint32_t SetIdentifierMethod1(const JobSettings& settings) {
  using identifierdetail::Field;
  const uint32_t e = settings.selectorE == kSelectorNone ? 0u : Field(settings.selectorE);
  return (Field(settings.selectorA) & 0x1Fu) | (Field(settings.printMode) & 0x1FFu) << 5 |
         (Field(settings.printModeFlag) & 3u) << 14 | (Field(settings.selectorB) & 0x1Fu) << 16 |
         (Field(settings.selectorC) & 3u) << 21 | (Field(settings.selectorD) & 3u) << 23 |
         (e & 0xFu) << 25;
}

// The rule a table of `kind` uses (2: method 1, else method 0).
[[nodiscard]] constexpr uint32_t SetIdentifierOfKind(int kind, const JobSettings& settings) {
  return kind == 2 ? SetIdentifierMethod1(settings) : SetIdentifierMethod0(settings);
}

// Writes the fields an identifier of a table of `kind` is made of: selectorA
// to selectorE, printMode and printModeFlag, nothing else. Fields the rule
// does not hold come back as a job leaves them: selectorC and selectorD 0,
// selectorE kSelectorNone. False when the identifier has bits above the
// rule's fields, so that no job computes it.
constexpr bool SettingsOfIdentifier(uint32_t id, int kind, JobSettings* settings) {
  settings->selectorA = static_cast<int16_t>(id & 0x1Fu);
  settings->printMode = static_cast<int16_t>((id >> 5) & 0x1FFu);
  settings->printModeFlag = static_cast<int16_t>((id >> 14) & 3u);
  if (kind == 2) {
    settings->selectorB = static_cast<int16_t>((id >> 16) & 0x1Fu);
    settings->selectorC = static_cast<int16_t>((id >> 21) & 3u);
    settings->selectorD = static_cast<int16_t>((id >> 23) & 3u);
    settings->selectorE = static_cast<int16_t>((id >> 25) & 0xFu);
    return (id >> 29) == 0;
  }
  settings->selectorB = static_cast<int16_t>((id >> 16) & 0xFFu);
  settings->selectorC = 0;
  settings->selectorD = 0;
  settings->selectorE = kSelectorNone;
  return (id >> 24) == 0;
}

}  // namespace common
