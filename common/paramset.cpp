// Parameter set selection. Table words are read with explicit little-endian
// loads, which gives the same result as swapping them on a big-endian host;
// identifiers are compared in the same (file) order.
#include "common/paramset.h"

#include <cstring>

#include "common/byteorder.h"
#include "common/paramdb.h"
#include "common/paramfile.h"
#include "common/strutil.h"

namespace common {
namespace {

// Turns a job's settings into one decoded ParamSet. SelectParamSet loads the model's table from
// the database and passes it to SelectFromTable, which checks the header, looks for the identifier
// the settings ask for and decodes the first record that has it. The format word gives the table's
// kind, which picks one of three body layouts that fill the same output. TableRecord and the
// decoders check no bounds, so ReadTableLayout must accept the table first.
constexpr uint32_t kTableHeaderBytes = 12;

Status OpenSettingsDatabase(const JobSettings& settings, ParamFile* file) {
  return OpenDatabase(file, settings.databaseName, sizeof settings.databaseName,
                      settings.databaseDir);
}

void InitTableRequest(const JobSettings& settings, ParamEntry* entry) {
  // The sum is cut to 16 bits, the width FindEntry compares: model 5 gives 1005, while 65000 wraps
  // to 464.
  const auto subKey =
      static_cast<uint16_t>(static_cast<uint16_t>(settings.modelId) + kModelSubKeyBase);
  // Unit 1 keeps LoadEntry from swapping, so the table stays in file order for LoadLE32.
  InitEntry(entry, "QVDB", KEY_PARAMSET, subKey, 1);
}

// Body A stores a component as one word.
ComponentEntry DecodePackedComponent(uint32_t w) {
  // The fields take 3, 5, 3, 12 and 9 bits from the low end and fill the word. For example, 0x11A
  // gives flags 2, levels 3 and outputBits 1.
  ComponentEntry c{};
  c.flags = w & 0x7u;
  c.levels = (w >> 3) & 0x1Fu;
  c.outputBits = (w >> 8) & 0x7u;
  c.tableId = (w >> 11) & 0xFFFu;
  c.methodCode = (w >> 23) & 0x1FFu;
  return c;
}

// Bodies B1 and B2 store a component as two words.
ComponentEntry DecodeComponentPair(uint32_t a, uint32_t b) {
  // Levels get 16 bits here instead of 5 and outputBits 8 instead of 3; the top 8 bits of both
  // words are ignored.
  ComponentEntry c{};
  c.flags = a & 0x7u;
  c.tableId = (a >> 3) & 0xFFFu;
  c.methodCode = (a >> 15) & 0x1FFu;
  c.levels = b & 0xFFFFu;
  c.outputBits = (b >> 16) & 0xFFu;
  return c;
}

void DecodeSelectors(uint32_t s, HalftoneSection* halftone) {
  // Component 0 takes the highest four bits: 0x12345678 gives it 1 and gives component 7 the 8.
  // This must run after the components are decoded, because assigning a whole ComponentEntry
  // resets its selector.
  for (uint32_t i = 0; i < 8; ++i) halftone->components[i].selector = (s >> (28 - 4 * i)) & 0xFu;
}

// Reads 60 bytes starting at names. The two names are copied as raw 24-byte fields, and no NUL is
// added.
void DecodeNames(const uint8_t* body, uint32_t names, ColorSection* colors) {
  std::memcpy(colors->profileName1, body + names, 24);
  std::memcpy(colors->profileName2, body + names + 24, 24);
  colors->searchWordA = LoadLE32(body + names + 48);
  colors->searchWordB = LoadLE32(body + names + 52);
  std::memcpy(colors->profileTag, body + names + 56, 4);
}

void DecodeBodyA(const uint8_t* body, ParamSet* out) {
  ColorSection& colors = out->colors;
  colors.lutIdDefault = LoadLE32(body + 48);
  // Body A has no separate word for this id, so method 3 shares the default.
  colors.lutIdMethod3 = colors.lutIdDefault;
  colors.lutIdMethod2 = LoadLE32(body + 52);
  colors.inkLutId = LoadLE32(body + 56);
  out->halftone.halftoneTableId = LoadLE32(body + 60);
  for (uint32_t i = 0; i < 8; ++i) {
    out->halftone.components[i] = DecodePackedComponent(LoadLE32(body + 64 + 4 * i));
  }
  DecodeSelectors(LoadLE32(body + 96), &out->halftone);
  DecodeNames(body, 100, &colors);
}

void DecodeBodyB1(const uint8_t* body, ParamSet* out) {
  ColorSection& colors = out->colors;
  colors.lutIdDefault = LoadLE32(body + 16);
  colors.lutIdMethod2 = LoadLE32(body + 20);
  colors.lutIdMethod3 = LoadLE32(body + 24);
  colors.inkLutId = LoadLE32(body + 28);
  out->halftone.halftoneTableId = LoadLE32(body + 32);
  for (uint32_t i = 0; i < 8; ++i) {
    out->halftone.components[i] =
        DecodeComponentPair(LoadLE32(body + 36 + 8 * i), LoadLE32(body + 40 + 8 * i));
  }
  DecodeSelectors(LoadLE32(body + 100), &out->halftone);
  DecodeNames(body, 104, &colors);
}

// Body B2 holds its table ids as signed 16-bit words, sign-extended here.
uint32_t SignExtended16(const uint8_t* p) {
  // A stored 0xFFFF becomes 0xFFFFFFFF, while 5 stays 5.
  return static_cast<uint32_t>(static_cast<int32_t>(LoadLE16s(p)));
}

void DecodeBodyB2(const uint8_t* body, ParamSet* out) {
  ColorSection& colors = out->colors;
  colors.lutIdDefault = SignExtended16(body + 8);
  colors.lutIdMethod2 = SignExtended16(body + 10);
  colors.lutIdMethod3 = SignExtended16(body + 12);
  colors.inkLutId = SignExtended16(body + 14);
  out->halftone.halftoneTableId = SignExtended16(body + 18);
  for (uint32_t i = 0; i < 8; ++i) {
    out->halftone.components[i] =
        DecodeComponentPair(LoadLE32(body + 20 + 8 * i), LoadLE32(body + 24 + 8 * i));
  }
  DecodeSelectors(LoadLE32(body + 84), &out->halftone);
  DecodeNames(body, 88, &colors);
}

uint32_t CountComponents(const HalftoneSection& halftone) {
  uint32_t count = 0;
  for (const ComponentEntry& c : halftone.components) {
    // Used entries count wherever they stand; a gap does not end the count.
    if (c.outputBits != 0) ++count;
  }
  // Four components led by method 256 describe three inks plus a pass-through.
  if (count == 4 && halftone.components[0].methodCode == 256) count = 3;
  return count;
}

}  // namespace

// A zero low byte means kind 0 whatever the other bits hold. Otherwise the low 16 bits are the
// kind, so 0x0102 gives 258, which ReadTableLayout refuses.
int16_t FormatKindOfWord(uint32_t formatWord) {
  if ((formatWord & 0xFFu) == 0) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(formatWord & 0xFFFFu));
}

// The flags lie where the kind does not: 0x00030002 has kind 2 and flags 0x00030000, 0x1200 has
// kind 0 and flags 0x1200.
uint32_t FormatFlagsOfWord(uint32_t formatWord) {
  if ((formatWord & 0xFFu) != 0) return formatWord & 0xFFFF0000u;
  return formatWord & 0xFF00u;
}

int16_t ReadFormatKind(const JobSettings* settings) {
  if (settings == nullptr) return ERR_INVALID;
  ParamFile file;
  Status status = OpenSettingsDatabase(*settings, &file);
  if (status != kOk) return static_cast<int16_t>(status);
  ParamFileGuard fileGuard(&file);
  ParamEntry entry;
  InitTableRequest(*settings, &entry);
  status = LoadEntry(&file, &entry);
  if (status != kOk) return static_cast<int16_t>(status);
  // A failed LoadEntry leaves no memory to free, so the guard can start after the check.
  EntryGuard entryGuard(&entry);
  if (entry.size < kTableHeaderBytes) return ERR_INVALID;
  return FormatKindOfWord(LoadLE32(entry.data));
}

int16_t LayoutOfKind(int16_t kind) {
  if (kind == 0) return 0;
  if (kind == 1 || kind == 2) return 1;
  return ERR_INVALID;
}

TableFault ReadTableLayout(const uint8_t* table, uint32_t size, TableLayout* out) {
  std::memset(out, 0, sizeof *out);
  // Must precede the first load, since an empty entry arrives with size 0 and a null pointer.
  if (size < kTableHeaderBytes) return TableFault::kShortHead;
  out->formatWord = LoadLE32(table);
  out->kind = FormatKindOfWord(out->formatWord);
  out->count = LoadLE32(table + 4);
  out->recordWords = LoadLE32(table + 8);
  out->recordBytes = static_cast<uint64_t>(out->recordWords) * 4;
  // Must come before the next line, which uses kind as an index.
  if (out->kind < 0 || out->kind > 2) return TableFault::kUnknownKind;
  // The decoders read at fixed offsets: kind 0 needs 4 + 100 + 60 = 164 bytes, or 41 words, per
  // record.
  if (out->recordWords < kRecordWords[out->kind]) return TableFault::kShortRecords;
  // Divided, not multiplied: a product of two stored 32-bit values can wrap
  // even in 64 bits (2^33-byte records times 2^31 of them is 2^64).
  if (out->count > (size - kTableHeaderBytes) / out->recordBytes) {
    // With size 1000 and 164-byte records, 988 / 164 allows 6 records, so a count of 7 ends here.
    return TableFault::kRecordsOverrun;
  }
  return TableFault::kNone;
}

const uint8_t* TableRecord(const uint8_t* table, const TableLayout& layout, uint32_t index) {
  return table + kTableHeaderBytes + layout.recordBytes * index;
}

void DecodeRecord(const uint8_t* record, const TableLayout& layout, ParamSet* out) {
  std::memset(out, 0, sizeof *out);
  out->colors.formatFlags = FormatFlagsOfWord(layout.formatWord);
  // Skips the identifier word that SelectFromTable compares.
  const uint8_t* const body = record + 4;
  if (layout.kind == 0) {
    DecodeBodyA(body, out);
  } else if (layout.kind == 1) {
    DecodeBodyB1(body, out);
  } else {
    DecodeBodyB2(body, out);
  }
  out->halftone.componentCount = CountComponents(out->halftone);
}

Status SelectFromTable(const uint8_t* table, uint32_t size, const JobSettings& settings,
                       ParamSet* out) {
  TableLayout layout;
  const TableFault fault = ReadTableLayout(table, size, &layout);
  // An unknown kind gets its own error code; other faults and an empty table give ERR_INVALID.
  if (fault == TableFault::kUnknownKind) return ERR_FILEIO;
  if (fault != TableFault::kNone || layout.count == 0) return ERR_INVALID;

  const uint32_t wanted = SetIdentifierOfKind(layout.kind, settings);
  const uint8_t* chosen = nullptr;
  for (uint32_t i = 0; i < layout.count; ++i) {
    const uint8_t* const record = TableRecord(table, layout, i);
    if (LoadLE32(record) == wanted) {
      chosen = record;
      break;
    }
  }
  if (chosen == nullptr) return ERR_INVALID;

  DecodeRecord(chosen, layout, out);
  // The name must be copied after DecodeRecord, which clears the whole ParamSet.
  const int32_t nameLength = BoundedLength(settings.databaseName, sizeof settings.databaseName);
  if (nameLength > 0)
    std::memcpy(out->databaseName, settings.databaseName, static_cast<size_t>(nameLength));
  return kOk;
}

Status SelectParamSet(const JobSettings* settings, ParamSet* out) {
  if (settings == nullptr || out == nullptr) return ERR_INVALID;
  ParamFile file;
  RETURN_IF_ERROR(OpenSettingsDatabase(*settings, &file));
  ParamFileGuard fileGuard(&file);
  ParamEntry entry;
  InitTableRequest(*settings, &entry);
  RETURN_IF_ERROR(LoadEntry(&file, &entry));
  EntryGuard entryGuard(&entry);
  // The decoders copy values out of the table, so the guards can free it on return.
  return SelectFromTable(entry.data, entry.size, *settings, out);
}

}  // namespace common
