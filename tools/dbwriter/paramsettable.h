// Builder of parameter set tables (database key 8) in the three record
// kinds, from field values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "jobsettings.h"

namespace dbwriter {

struct ComponentRecord {
  uint32_t flags = 0;       // 3 bits
  uint32_t levels = 0;      // 5 bits in kind 0, 16 bits in kinds 1 and 2
  uint32_t outputBits = 0;  // 3 bits in kind 0, 8 bits in kinds 1 and 2
  uint32_t tableId = 0;     // 12 bits
  uint32_t methodCode = 0;  // 9 bits
  uint32_t selector = 0;    // 4 bits
};

struct ParamSetRecord {
  uint32_t identifier = 0;
  // Kind 0 has one id for the default and method-3 tables: lutIdDefault.
  int32_t lutIdDefault = 0;
  int32_t lutIdMethod2 = 0;
  int32_t lutIdMethod3 = 0;
  int32_t inkLutId = 0;
  int32_t halftoneTableId = 0;
  std::array<ComponentRecord, 8> components{};
  std::string profileName1;  // 24-byte fields
  std::string profileName2;
  uint32_t searchWordA = 0;
  uint32_t searchWordB = 0;
  std::array<uint8_t, 4> profileTag{};
};

// Record length in words (identifier included) of each kind.
inline constexpr uint32_t kRecordWordsOfKind[3] = {41, 74, 70};

// Kind of a format word: bits 0-15 when bits 0-7 are not all zero, else 0.
int FormatKind(uint32_t formatWord);

// Packed component words.
uint32_t PackComponentA(const ComponentRecord& c);
uint32_t PackComponentPairA(const ComponentRecord& c);
uint32_t PackComponentPairB(const ComponentRecord& c);
uint32_t PackSelectors(const std::array<ComponentRecord, 8>& components);

// One record body (without the identifier) of `kind`.
std::vector<uint8_t> EncodeBody(int kind, const ParamSetRecord& record);

// The table: format word, N, L, then the records, each padded with zero
// words to `recordWords` (0 = the kind's length).
std::vector<uint8_t> BuildParamSetTable(uint32_t formatWord,
                                        const std::vector<ParamSetRecord>& records,
                                        uint32_t recordWords = 0);

// Set identifiers from the settings fields (method 0: kinds 0, 1; method 1: kind 2).
uint32_t IdentifierMethod0(const JobSettings& settings);
uint32_t IdentifierMethod1(const JobSettings& settings);
uint32_t IdentifierForKind(int kind, const JobSettings& settings);

}  // namespace dbwriter
