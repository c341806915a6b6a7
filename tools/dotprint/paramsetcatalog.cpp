// Parameter set tables of a whole database file: header word 8 locates the
// key-8 directory; each entry holds one model's table (format word, record
// count, record length in words, then the records).
#include "paramsetcatalog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "commandline.h"
#include "common/byteorder.h"
#include "common/dbkeys.h"
#include "common/paramdb.h"
#include "common/paramset.h"
#include "common/setidentifier.h"
#include "databasewriter.h"
#include "halftone/methodfacts.h"

namespace dotprint {
namespace {

// The field is 24 bytes wide and need not end in a zero byte. If there is none, find gives npos
// and substr keeps all 24 characters; otherwise the name stops before the first zero.
std::string Name24(const char* field) {
  const std::string s(field, 24);
  return s.substr(0, s.find('\0'));
}

// The identifier is passed separately because the caller reads it from the first word of the raw
// record. The table ids become signed, so a stored 0xFFFFFFFF shows as -1.
CatalogSet FromParamSet(uint32_t identifier, const common::ParamSet& p) {
  CatalogSet s;
  s.identifier = identifier;
  s.lutIdDefault = static_cast<int32_t>(p.colors.lutIdDefault);
  s.lutIdMethod2 = static_cast<int32_t>(p.colors.lutIdMethod2);
  s.lutIdMethod3 = static_cast<int32_t>(p.colors.lutIdMethod3);
  s.inkLutId = static_cast<int32_t>(p.colors.inkLutId);
  s.halftoneTableId = static_cast<int32_t>(p.halftone.halftoneTableId);
  for (size_t i = 0; i < s.components.size(); ++i) {
    const common::ComponentEntry& c = p.halftone.components[i];
    // The values are matched by position, so their order must stay that of the fields in
    // CatalogComponent.
    s.components[i] = {c.flags, c.levels, c.outputBits, c.tableId, c.methodCode, c.selector};
  }
  s.profileName1 = Name24(p.colors.profileName1);
  s.profileName2 = Name24(p.colors.profileName2);
  return s;
}

}  // namespace

// The file's directory and tables are checked by the libraries' own code.
bool ReadCatalog(const std::string& path, Catalog* catalog, std::string* error) {
  std::vector<uint8_t> file;
  try {
    // ReadBytes reports trouble by throwing; the catch turns that into the false and *error that
    // callers of this function expect.
    file = dbwriter::ReadBytes(path);
  } catch (const std::exception& e) {
    *error = std::string("cannot open the database ") + e.what();
    return false;
  }
  return ReadCatalogBytes(file, path, catalog, error);
}

// Stops at the first fault. Models read before it stay in the catalogue, and a directory fault
// leaves the previous contents untouched, so the catalogue is meaningful only after a true return.
bool ReadCatalogBytes(const std::vector<uint8_t>& file, const std::string& path, Catalog* catalog,
                      std::string* error) {
  const uint64_t size = file.size();
  // Returns false so that each check can end in "return fail(...)". The offset is counted from the
  // start of the file, not of the table.
  auto fail = [&](const std::string& what, uint64_t offset) {
    *error = path + ": " + what + " (byte offset " + std::to_string(offset) + ")";
    return false;
  };
  // The directory is located by the four-byte word at byte offset 8, so the file must reach at
  // least byte 12.
  if (size < 12) return fail("file too short for a header", 0);
  uint32_t directory = 0, count = 0;
  const common::EntryFault dirFault =
      common::ImageDirectory(file.data(), size, common::KEY_PARAMSET, &directory, &count);
  if (dirFault == common::EntryFault::kDirectoryOutside)
    return fail("key 8 directory outside the file", common::KEY_PARAMSET);
  if (dirFault != common::EntryFault::kNone)
    return fail("key 8 directory runs past the end", directory);
  catalog->models.clear();
  for (uint32_t i = 0; i < count; ++i) {
    common::ImageEntry entry;
    // The fault is looked at only after the key: an entry of another key is skipped even if it is
    // damaged.
    const common::EntryFault fault = common::ImageEntryAt(file.data(), size, directory, i, &entry);
    if (entry.key != common::KEY_PARAMSET) continue;
    // Only the low 16 bits count: a stored 0x00010203 gives sub-key 0x0203, which is 515.
    const int subKey = static_cast<int>(entry.subKey & 0xFFFF);
    const std::string table = "table of sub-key " + std::to_string(subKey);
    if (fault == common::EntryFault::kPositionOutside)
      return fail(table + " outside the file", entry.recordOffset);
    if (fault != common::EntryFault::kNone)
      return fail(table + " runs past the end", entry.position);
    CatalogModel model;
    model.modelId = subKey - static_cast<int>(common::kModelSubKeyBase);
    bool duplicate = false;
    for (const CatalogModel& m : catalog->models)
      duplicate = duplicate || m.modelId == model.modelId;
    // This comes after the entry's bounds checks but before its layout is read. A repeated entry
    // that lies outside the file therefore still fails the read, while the contents of one that
    // fits are never looked at.
    if (duplicate) continue;  // the libraries load the first table of a sub-key
    // The pointer may be formed only because the two fault checks above have passed.
    const uint8_t* const t = file.data() + entry.dataOffset;
    common::TableLayout layout;
    const common::TableFault tableFault = common::ReadTableLayout(t, entry.size, &layout);
    if (tableFault == common::TableFault::kShortHead)
      return fail(table + " shorter than its header", entry.position);
    model.kind = layout.kind;
    model.formatFlags = common::FormatFlagsOfWord(layout.formatWord);
    const std::string where = "model " + std::to_string(model.modelId) + ": ";
    // The table opens with three four-byte words: format at 0, record count at 4, record length at
    // 8. The offset reported here points at the length word, and the one for the overrun below at
    // the count word.
    if (tableFault == common::TableFault::kShortRecords) {
      return fail(where + "record length " + std::to_string(layout.recordWords) +
                      " words is too short for kind " + std::to_string(model.kind),
                  entry.dataOffset + 8);
    }
    if (tableFault == common::TableFault::kRecordsOverrun) {
      return fail(where + std::to_string(layout.count) + " records do not fit the table",
                  entry.dataOffset + 4);
    }
    // Other kinds are listed with no sets.
    for (uint32_t r = 0; tableFault == common::TableFault::kNone && r < layout.count; ++r) {
      // The count has been checked against the table size by now, so record r lies within the
      // table.
      const uint8_t* const record = common::TableRecord(t, layout, r);
      common::ParamSet set;
      common::DecodeRecord(record, layout, &set);
      // The first word of a record is its identifier; the rest comes from the decoded set.
      model.sets.push_back(FromParamSet(common::LoadLE32(record), set));
    }
    // The model is added even with no sets, which is how a table of another kind still reaches the
    // listing. It is moved from, so this must be its last use.
    catalog->models.push_back(std::move(model));
  }
  return true;
}

uint32_t IdentifierOf(int kind, const JobSettings& s) {
  return common::SetIdentifierOfKind(kind, s);
}

// Sets the model id and what the identifier holds for this kind; the caller must have initialised
// the other fields.
void ApplyIdentifier(const CatalogModel& model, const CatalogSet& set, JobSettings* s) {
  s->modelId = static_cast<int16_t>(model.modelId);
  (void)common::SettingsOfIdentifier(set.identifier, model.kind, s);
}

// A code without facts still yields text, with the number in it, so a listing does not stop at a
// method it cannot name.
std::string MethodName(uint32_t code) {
  const dotrune::MethodFacts* facts = dotrune::FactsOfMethodCode(code);
  return facts != nullptr ? facts->name : "unknown method " + std::to_string(code);
}

int ActiveComponents(const CatalogSet& set) {
  int n = 0;
  // The comparison adds 1 or 0: output bits of 1, 2, 0 and 2 count as three components.
  for (const CatalogComponent& c : set.components) n += c.outputBits != 0;
  return n;
}

int LargestOutputBits(const CatalogSet& set) {
  // Starting from 0 makes the result 0 for a set that halftones nothing.
  uint32_t bits = 0;
  for (const CatalogComponent& c : set.components) bits = std::max(bits, c.outputBits);
  return static_cast<int>(bits);
}

std::string DescribeSet(const CatalogModel& model, const CatalogSet& set,
                        const std::string& profileName) {
  JobSettings s;
  // Cleared first so that no field is printed with an indeterminate value.
  std::memset(&s, 0, sizeof s);
  ApplyIdentifier(model, set, &s);
  std::ostringstream out;
  // "0x", eight digits and the closing zero take 11 of the 16 bytes.
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", set.identifier);
  out << "  set " << id << ": print mode " << s.printMode << ", mode flag " << s.printModeFlag
      << ", selector A " << s.selectorA << ", B " << s.selectorB;
  // Selectors C, D and E are listed for kind 2 only.
  if (model.kind == 2) {
    out << ", C " << s.selectorC << ", D " << s.selectorD << ", E " << s.selectorE;
  }
  out << "\n    "
      << cli::Counted(static_cast<unsigned>(ActiveComponents(set)), "halftoned component")
      << ", up to " << cli::Counted(static_cast<unsigned>(LargestOutputBits(set)), "bit")
      << " per dot";
  if (!profileName.empty()) out << ", profile \"" << profileName << "\"";
  out << "\n    colour tables: matching " << set.lutIdDefault << " (method 2: " << set.lutIdMethod2
      << ", method 3: " << set.lutIdMethod3 << "), inks " << set.inkLutId << "; halftone table "
      << set.halftoneTableId << "\n";
  for (int i = 0; i < 8; ++i) {
    const CatalogComponent& c = set.components[static_cast<size_t>(i)];
    // A slot with no bits, method or table is left out. One that names a method or a table but has
    // 0 bits is still listed, as "not halftoned".
    if (c.outputBits == 0 && c.methodCode == 0 && c.tableId == 0) continue;
    out << "    component " << i << ": ";
    if (c.outputBits == 0) {
      out << "not halftoned\n";
      continue;
    }
    out << c.outputBits << "-bit, " << c.levels << " levels, " << MethodName(c.methodCode)
        << " (code " << c.methodCode << ")";
    // Table 0 and flags 0 are left out of the line.
    if (c.tableId != 0) out << ", table " << c.tableId;
    if (c.flags != 0) out << ", flags " << c.flags;
    out << "\n";
  }
  return out.str();
}

}  // namespace dotprint
