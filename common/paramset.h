// Parameter set selection: the job's identifier computed from JobSettings,
// looked up in the model's parameter set table (key 8) and decoded.
#pragma once

#include <cstdint>

#include "common/setidentifier.h"
#include "common/status.h"
#include "jobsettings.h"

namespace common {

struct ComponentEntry {
  uint32_t flags;       // 3 bits for the halftone method
  uint32_t levels;      // number of output levels
  uint32_t outputBits;  // 0 = component absent
  uint32_t tableId;     // 12-bit halftone table id
  uint32_t methodCode;  // 9-bit method code
  uint32_t selector;    // 4 bits
};

struct ColorSection {
  uint32_t lutIdDefault;
  uint32_t lutIdMethod2;
  uint32_t lutIdMethod3;
  uint32_t inkLutId;
  uint32_t searchWordA;
  uint32_t searchWordB;
  char profileName1[24];
  char profileName2[24];
  uint8_t profileTag[4];
  uint32_t formatFlags;
};

struct HalftoneSection {
  uint32_t halftoneTableId;
  uint32_t componentCount;
  ComponentEntry components[8];
};

inline constexpr uint32_t kParamSetNameSize = 280;

struct ParamSet {
  ColorSection colors;
  HalftoneSection halftone;
  char databaseName[kParamSetNameSize];
};

// Format flags of the parameter set table read by the colour library.
inline constexpr uint32_t FORMAT_NO_BLACK_BALANCE = 1u << 16;
inline constexpr uint32_t FORMAT_HAS_SEARCH_DATA = 1u << 17;
inline constexpr uint32_t FORMAT_CMY_MODE_SHIFT = 18;

// Minimum record length in words (identifier plus body) of kinds 0, 1 and 2.
inline constexpr uint32_t kRecordWords[3] = {41, 74, 70};

// Kind and flags from the table's first word.
[[nodiscard]] int16_t FormatKindOfWord(uint32_t formatWord);
[[nodiscard]] uint32_t FormatFlagsOfWord(uint32_t formatWord);

// The format kind (possibly negative-looking), or a negative status.
[[nodiscard]] int16_t ReadFormatKind(const JobSettings* settings);
// 0 = layout A (kind 0), 1 = layout B (kinds 1, 2), else ERR_INVALID.
[[nodiscard]] int16_t LayoutOfKind(int16_t kind);
[[nodiscard]] Status SelectParamSet(const JobSettings* settings, ParamSet* out);

// Why a table's head is refused; kNone when its records can be read.
enum class TableFault : int32_t { kNone, kShortHead, kUnknownKind, kShortRecords, kRecordsOverrun };

// The head of a parameter set table: format word, kind, record count and
// record length. Every reader of a table goes through ReadTableLayout, so the
// count and length read from the file are checked in one place.
struct TableLayout {
  uint32_t formatWord;
  int16_t kind;
  uint32_t count;
  uint32_t recordWords;
  uint64_t recordBytes;
};

// Fills `out` from the first 12 bytes of `table` (as far as they exist) and
// says whether `count` records of `recordWords` words, long enough for the
// kind, fit in `size` bytes. An empty table (count 0) fits.
[[nodiscard]] TableFault ReadTableLayout(const uint8_t* table, uint32_t size, TableLayout* out);
// Record `index` (below layout.count) of a table whose layout fits.
[[nodiscard]] const uint8_t* TableRecord(const uint8_t* table, const TableLayout& layout,
                                         uint32_t index);
// Decodes one record of a table whose layout fits (databaseName left empty).
void DecodeRecord(const uint8_t* record, const TableLayout& layout, ParamSet* out);

// Decodes a parameter set table held in memory (used by SelectParamSet and by
// tools that inspect a table without opening a file).
[[nodiscard]] Status SelectFromTable(const uint8_t* table, uint32_t size,
                                     const JobSettings& settings, ParamSet* out);

}  // namespace common
