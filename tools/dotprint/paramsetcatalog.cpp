// Parameter set tables, read straight from the database file: header word 8
// locates the key-8 directory; each entry holds one model's table (format
// word, record count, record length in words, then the records).
#include "paramsetcatalog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "commandline.h"
#include "common/dbkeys.h"
#include "common/setidentifier.h"
#include "halftone/methodfacts.h"

namespace dotprint {
namespace {

uint32_t Le32(const std::vector<uint8_t>& b, uint64_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
int16_t Le16(const std::vector<uint8_t>& b, uint64_t at) {
  return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}
std::string Name24(const std::vector<uint8_t>& b, uint64_t at) {
  std::string s(reinterpret_cast<const char*>(&b[at]), 24);
  return s.substr(0, s.find('\0'));
}

CatalogComponent FromWordA(uint32_t w) {
  CatalogComponent c;
  c.flags = w & 7;
  c.levels = (w >> 3) & 0x1F;
  c.outputBits = (w >> 8) & 7;
  c.tableId = (w >> 11) & 0xFFF;
  c.methodCode = (w >> 23) & 0x1FF;
  return c;
}
CatalogComponent FromPair(uint32_t a, uint32_t b) {
  CatalogComponent c;
  c.flags = a & 7;
  c.tableId = (a >> 3) & 0xFFF;
  c.methodCode = (a >> 15) & 0x1FF;
  c.levels = b & 0xFFFF;
  c.outputBits = (b >> 16) & 0xFF;
  return c;
}

// One record body (after its identifier) at `at`, of `kind`.
CatalogSet DecodeBody(const std::vector<uint8_t>& t, uint64_t at, int kind) {
  CatalogSet s;
  uint64_t components = 0, selectors = 0, names = 0;
  if (kind == 0) {
    s.lutIdDefault = s.lutIdMethod3 = static_cast<int32_t>(Le32(t, at + 48));
    s.lutIdMethod2 = static_cast<int32_t>(Le32(t, at + 52));
    s.inkLutId = static_cast<int32_t>(Le32(t, at + 56));
    s.halftoneTableId = static_cast<int32_t>(Le32(t, at + 60));
    for (int i = 0; i < 8; ++i) s.components[i] = FromWordA(Le32(t, at + 64 + 4 * i));
    selectors = at + 96;
    names = at + 100;
  } else if (kind == 1) {
    s.lutIdDefault = static_cast<int32_t>(Le32(t, at + 16));
    s.lutIdMethod2 = static_cast<int32_t>(Le32(t, at + 20));
    s.lutIdMethod3 = static_cast<int32_t>(Le32(t, at + 24));
    s.inkLutId = static_cast<int32_t>(Le32(t, at + 28));
    s.halftoneTableId = static_cast<int32_t>(Le32(t, at + 32));
    components = at + 36;
    selectors = at + 100;
    names = at + 104;
  } else {
    s.lutIdDefault = Le16(t, at + 8);
    s.lutIdMethod2 = Le16(t, at + 10);
    s.lutIdMethod3 = Le16(t, at + 12);
    s.inkLutId = Le16(t, at + 14);
    s.halftoneTableId = Le16(t, at + 18);
    components = at + 20;
    selectors = at + 84;
    names = at + 88;
  }
  if (kind != 0) {
    for (int i = 0; i < 8; ++i) {
      s.components[i] = FromPair(Le32(t, components + 8 * i), Le32(t, components + 8 * i + 4));
    }
  }
  const uint32_t selectorWord = Le32(t, selectors);
  for (int i = 0; i < 8; ++i) s.components[i].selector = (selectorWord >> (28 - 4 * i)) & 0xF;
  s.profileName1 = Name24(t, names);
  s.profileName2 = Name24(t, names + 24);
  return s;
}

constexpr uint64_t kRecordWords[3] = {41, 74, 70};

}  // namespace

bool ReadCatalog(const std::string& path, Catalog* catalog, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open the database";
    return false;
  }
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  const uint64_t size = file.size();
  auto fail = [&](const std::string& what, uint64_t offset) {
    *error = path + ": " + what + " (byte offset " + std::to_string(offset) + ")";
    return false;
  };
  if (size < 12) return fail("file too short for a header", 0);
  const uint64_t directory = Le32(file, common::KEY_PARAMSET);
  if (directory + 4 > size) return fail("key 8 directory outside the file", common::KEY_PARAMSET);
  const uint64_t count = Le32(file, directory);
  if (directory + 4 + 12 * count > size)
    return fail("key 8 directory runs past the end", directory);
  catalog->models.clear();
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = directory + 4 + 12 * i;
    if (Le32(file, at) != common::KEY_PARAMSET) continue;
    const int subKey = static_cast<int>(Le32(file, at + 4) & 0xFFFF);
    const uint64_t data = Le32(file, at + 8);
    if (data + 4 > size)
      return fail("table of sub-key " + std::to_string(subKey) + " outside the file", at);
    const uint64_t length = Le32(file, data);
    if (data + 4 + length > size)
      return fail("table of sub-key " + std::to_string(subKey) + " runs past the end", data);
    if (length < 12)
      return fail("table of sub-key " + std::to_string(subKey) + " shorter than its header", data);
    CatalogModel model;
    model.modelId = subKey - static_cast<int>(common::kModelSubKeyBase);
    const uint64_t t = data + 4;
    const uint32_t format = Le32(file, t);
    const bool low = (format & 0xFF) != 0;
    model.kind = low ? static_cast<int16_t>(format & 0xFFFF) : 0;
    model.formatFlags = low ? (format & 0xFFFF0000u) : (format & 0xFF00u);
    const uint64_t records = Le32(file, t + 4), words = Le32(file, t + 8);
    bool duplicate = false;
    for (const CatalogModel& m : catalog->models)
      duplicate = duplicate || m.modelId == model.modelId;
    if (duplicate) continue;  // the libraries load the first table of a sub-key
    if (model.kind >= 0 && model.kind <= 2) {
      if (words < kRecordWords[model.kind]) {
        return fail("model " + std::to_string(model.modelId) + ": record length " +
                        std::to_string(words) + " words is too short for kind " +
                        std::to_string(model.kind),
                    t + 8);
      }
      if (12 + records * words * 4 > length) {
        return fail("model " + std::to_string(model.modelId) + ": " + std::to_string(records) +
                        " records do not fit the table",
                    t + 4);
      }
      for (uint64_t r = 0; r < records; ++r) {
        const uint64_t record = t + 12 + r * words * 4;
        CatalogSet set = DecodeBody(file, record + 4, model.kind);
        set.identifier = Le32(file, record);
        model.sets.push_back(set);
      }
    }
    catalog->models.push_back(std::move(model));
  }
  return true;
}

uint32_t IdentifierOf(int kind, const JobSettings& s) {
  return common::SetIdentifierOfKind(kind, s);
}

void ApplyIdentifier(const CatalogModel& model, const CatalogSet& set, JobSettings* s) {
  s->modelId = static_cast<int16_t>(model.modelId);
  (void)common::SettingsOfIdentifier(set.identifier, model.kind, s);
}

std::string MethodName(uint32_t code) {
  const dotrune::MethodFacts* facts = dotrune::FactsOfMethodCode(code);
  return facts != nullptr ? facts->name : "unknown method " + std::to_string(code);
}

int ActiveComponents(const CatalogSet& set) {
  int n = 0;
  for (const CatalogComponent& c : set.components) n += c.outputBits != 0;
  return n;
}

int LargestOutputBits(const CatalogSet& set) {
  uint32_t bits = 0;
  for (const CatalogComponent& c : set.components) bits = std::max(bits, c.outputBits);
  return static_cast<int>(bits);
}

std::string DescribeSet(const CatalogModel& model, const CatalogSet& set,
                        const std::string& profileName) {
  JobSettings s;
  std::memset(&s, 0, sizeof s);
  ApplyIdentifier(model, set, &s);
  std::ostringstream out;
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", set.identifier);
  out << "  set " << id << ": print mode " << s.printMode << ", mode flag " << s.printModeFlag
      << ", selector A " << s.selectorA << ", B " << s.selectorB;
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
    if (c.outputBits == 0 && c.methodCode == 0 && c.tableId == 0) continue;
    out << "    component " << i << ": ";
    if (c.outputBits == 0) {
      out << "not halftoned\n";
      continue;
    }
    out << c.outputBits << "-bit, " << c.levels << " levels, " << MethodName(c.methodCode)
        << " (code " << c.methodCode << ")";
    if (c.tableId != 0) out << ", table " << c.tableId;
    if (c.flags != 0) out << ", flags " << c.flags;
    out << "\n";
  }
  return out.str();
}

}  // namespace dotprint
