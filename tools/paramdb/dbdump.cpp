// The dump verb.
#include "dbdump.h"

#include <set>
#include <stdexcept>

#include "bytewriter.h"
#include "commandline.h"
#include "common/dbkeys.h"
#include "common/paramdb.h"
#include "common/setidentifier.h"
#include "dbbuild.h"
#include "halftonebuild.h"
#include "paramsettable.h"

namespace paramdb {
namespace {

using json = nlohmann::ordered_json;
using common::KEY_COLOR;
using common::KEY_HALFTONE;
using common::KEY_PARAMSET;
using common::kModelSubKeyBase;

uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return dbwriter::ReadU32(b, at); }
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return dbwriter::ReadU16(b, at); }

[[noreturn]] void Fail(uint64_t offset, const std::string& what) {
  throw std::runtime_error("offset " + std::to_string(offset) + ": " + what);
}

// Stops at the first zero byte or after `size` bytes, so a field filled to its end needs no
// terminator. Bytes after the first zero are not carried over; if a file has any there, the
// rebuild comparison in DumpDatabase decides whether the entry can stay in this form.
std::string TextField(const std::vector<uint8_t>& b, size_t at, size_t size) {
  std::string text;
  for (size_t i = 0; i < size && b[at + i] != 0; ++i) text.push_back(static_cast<char>(b[at + i]));
  return text;
}

// Gives a short string when the four bytes are printable ASCII followed only by zeros, else the
// four byte values. "AB" and two zeros become "AB"; 'A', 0, 'B', 0 becomes [65, 0, 66, 0], because
// the inner zero would cut the string short. Four zeros give an empty string.
json Tag(const std::vector<uint8_t>& b, size_t at) {
  bool printable = true;
  size_t length = 4;
  while (length > 0 && b[at + length - 1] == 0) --length;
  for (size_t i = 0; i < length; ++i)
    printable = printable && b[at + i] >= 0x20 && b[at + i] < 0x7F;
  if (printable) return TextField(b, at, 4);
  return json::array({b[at], b[at + 1], b[at + 2], b[at + 3]});
}

// ---- parameter set tables -------------------------------------------------

json SelectOf(uint32_t id, int kind) {
  json select = json::object();
  // Zero members are left out here and in the lambdas like this one below, so an absent key in the
  // description stands for 0.
  const auto put = [&](const char* key, uint32_t v) {
    if (v != 0) select[key] = v;
  };
  JobSettings s{};
  // Null means the identifier has no equivalent settings, which differs from an empty object,
  // where every setting is 0. The caller then stores the identifier as a number.
  if (!common::SettingsOfIdentifier(id, kind, &s)) return nullptr;
  put("selectorA", static_cast<uint32_t>(s.selectorA));
  put("printMode", static_cast<uint32_t>(s.printMode));
  put("printModeFlag", static_cast<uint32_t>(s.printModeFlag));
  put("selectorB", static_cast<uint32_t>(s.selectorB));
  if (kind == 2) {
    put("selectorC", static_cast<uint32_t>(s.selectorC));
    put("selectorD", static_cast<uint32_t>(s.selectorD));
    put("selectorE", static_cast<uint32_t>(s.selectorE));
  }
  return select;
}

// Kind 0 packs a component into one word: flags in bits 0-2, levels 3-7, outputBits 8-10, tableId
// 11-22, method 23-31. For example 0x00802A19 gives flags 1, levels 3, outputBits 2, tableId 5,
// method 1. The other kinds use two words, and the top 8 bits of both are not read, so a value
// there can only be noticed by the rebuild comparison.
json ComponentOf(uint32_t a, uint32_t b, uint32_t selector, int kind) {
  json c = json::object();
  const auto put = [&](const char* key, uint32_t v) {
    if (v != 0) c[key] = v;
  };
  if (kind == 0) {
    put("outputBits", (a >> 8) & 7);
    put("levels", (a >> 3) & 0x1F);
    put("method", (a >> 23) & 0x1FF);
    put("tableId", (a >> 11) & 0xFFF);
    put("flags", a & 7);
  } else {
    put("outputBits", (b >> 16) & 0xFF);
    put("levels", b & 0xFFFF);
    put("method", (a >> 15) & 0x1FF);
    put("tableId", (a >> 3) & 0xFFF);
    put("flags", a & 7);
  }
  // The selector has to go in before the empty test below, so that a component with nothing but a
  // selector also gets its method.
  put("selector", selector);
  // Method 0 is written out too, so that a dumped component names its method.
  if (!c.empty() && !c.contains("method")) c["method"] = 0;
  return c;
}

json ParamSetTableToJson(const std::vector<uint8_t>& t) {
  common::TableLayout layout;
  const common::TableFault fault = TableLayoutOf(t, &layout);
  // This fault and the unknown kind are reported first because they have messages of their own.
  // Past them `kind` is known, which the lookup in kRecordWordsOfKind relies on.
  if (fault == common::TableFault::kShortHead)
    throw std::runtime_error("table shorter than its 12-byte head");
  const uint32_t word = layout.formatWord;
  const int kind = layout.kind;
  if (fault == common::TableFault::kUnknownKind)
    throw std::runtime_error("format kind " + std::to_string(kind));
  const uint64_t n = layout.count;
  const uint64_t words = layout.recordWords;
  // The writer leaves nothing after the records.
  if (fault != common::TableFault::kNone || 12 + layout.recordBytes * n != t.size()) {
    throw std::runtime_error("records do not fill the table");
  }
  json model = json::object();
  const uint32_t flags = word & 0xFFFF0000u;
  // The word is split into named flags only when its low half is just the kind; otherwise, or for
  // kind 0 with flags, it is kept whole so no bit is lost. For example 0x00050002 becomes kind 2,
  // noBlackBalance (bit 16) and cmyTableMode 1 (bits 18-19).
  if ((word & 0xFFFFu) == static_cast<uint32_t>(kind) && (kind != 0 || flags == 0)) {
    model["kind"] = kind;
    if (flags & (1u << 16)) model["noBlackBalance"] = true;
    if (flags & (1u << 17)) model["searchData"] = true;
    if ((flags >> 18) & 3) model["cmyTableMode"] = (flags >> 18) & 3;
    if (flags & 0xFFF00000u) model["extraFlags"] = flags & 0xFFF00000u;
  } else {
    model["formatWord"] = word;
  }
  // Written only when the record length is not the usual one for the kind.
  if (words != dbwriter::kRecordWordsOfKind[kind]) model["recordWords"] = words;
  json sets = json::array();
  for (uint64_t i = 0; i < n; ++i) {
    // Records follow the 12-byte head without gaps, and each starts with its identifier word. With
    // 41-word records the second one starts at 12 + 164 = 176, and its body at 180.
    const size_t at = 12 + static_cast<size_t>(4 * words * i);
    const uint32_t id = U32(t, at);
    const size_t body = at + 4;
    json set = json::object();
    const json select = SelectOf(id, kind);
    if (select.is_null()) {
      set["identifier"] = id;
    } else {
      set["select"] = select;
    }
    json color = json::object();
    json halftone = json::object();
    // The 64-bit parameter takes both signed table ids, where 0xFFFFFFFF is -1, and the unsigned
    // search words, which must not turn negative.
    const auto putColor = [&](const char* key, int64_t v) {
      if (v != 0) color[key] = v;
    };
    size_t components = 0;
    size_t names = 0;
    bool pairs = true;
    // The branches differ only in where the ids, components and names lie and how wide they are;
    // the code after them is shared. The body bytes in front of the first id are not read, so the
    // rebuild comparison has to vouch for them.
    if (kind == 0) {
      putColor("lutIdDefault", static_cast<int32_t>(U32(t, body + 48)));
      putColor("lutIdMethod2", static_cast<int32_t>(U32(t, body + 52)));
      putColor("inkLutId", static_cast<int32_t>(U32(t, body + 56)));
      if (U32(t, body + 60) != 0) halftone["tableId"] = static_cast<int32_t>(U32(t, body + 60));
      components = body + 64;
      names = body + 100;
      pairs = false;
    } else if (kind == 1) {
      putColor("lutIdDefault", static_cast<int32_t>(U32(t, body + 16)));
      putColor("lutIdMethod2", static_cast<int32_t>(U32(t, body + 20)));
      putColor("lutIdMethod3", static_cast<int32_t>(U32(t, body + 24)));
      putColor("inkLutId", static_cast<int32_t>(U32(t, body + 28)));
      if (U32(t, body + 32) != 0) halftone["tableId"] = static_cast<int32_t>(U32(t, body + 32));
      components = body + 36;
      names = body + 104;
    } else {
      // Kind 2 stores its ids in 16 bits. The cast through int16_t keeps the sign, so 0xFFFF is -1
      // here just as 0xFFFFFFFF is in the wider kinds.
      putColor("lutIdDefault", static_cast<int16_t>(U16(t, body + 8)));
      putColor("lutIdMethod2", static_cast<int16_t>(U16(t, body + 10)));
      putColor("lutIdMethod3", static_cast<int16_t>(U16(t, body + 12)));
      putColor("inkLutId", static_cast<int16_t>(U16(t, body + 14)));
      if (U16(t, body + 18) != 0) halftone["tableId"] = static_cast<int16_t>(U16(t, body + 18));
      components = body + 20;
      names = body + 88;
    }
    // In all three layouts the selector word sits between the components and the names. For kind 0
    // the eight 4-byte components end at 64 + 32 = 96, which is 100 - 4.
    const uint32_t selectors = U32(t, names - 4);
    json list = json::array();
    for (int c = 0; c < 8; ++c) {
      const uint32_t a = U32(t, components + (pairs ? 8 : 4) * static_cast<size_t>(c));
      const uint32_t b = pairs ? U32(t, components + 8 * static_cast<size_t>(c) + 4) : 0;
      // Component 0 has the highest four bits of the selector word: 0x12000000 gives selector 1 to
      // component 0 and 2 to component 1.
      list.push_back(ComponentOf(a, b, (selectors >> (28 - 4 * c)) & 0xF, kind));
    }
    while (!list.empty() && list.back().empty()) list.erase(list.size() - 1);
    // Only empty components at the end have been dropped. One in the middle stays as {}, since its
    // position in the list is its component number.
    if (!list.empty()) halftone["components"] = list;
    const std::string name1 = TextField(t, names, 24);
    const std::string name2 = TextField(t, names + 24, 24);
    if (!name1.empty()) color["profileName1"] = name1;
    if (!name2.empty()) color["profileName2"] = name2;
    putColor("searchWordA", U32(t, names + 48));
    putColor("searchWordB", U32(t, names + 52));
    if (U32(t, names + 56) != 0) color["profileTag"] = Tag(t, names + 56);
    if (!color.empty()) set["color"] = color;
    if (!halftone.empty()) set["halftone"] = halftone;
    sets.push_back(set);
  }
  model["sets"] = sets;
  return model;
}

// ---- colour tables --------------------------------------------------------

json SearchDataToJson(const std::vector<uint8_t>& d) {
  // Reads fixed offsets up to byte 87 without a size check; the caller passes only entries of
  // exactly 88 bytes. The usual values, head 0 and record length 84, are left out.
  json s = json::object();
  if (U16(d, 0) != 0) s["head"] = U16(d, 0);
  if (U16(d, 2) != 84) s["recordLength"] = U16(d, 2);
  s["names"] = json::array({TextField(d, 4, 24), TextField(d, 28, 24), TextField(d, 52, 24)});
  s["searchWords"] = json::array({U32(d, 76), U32(d, 80)});
  s["tag"] = Tag(d, 84);
  return s;
}

json ColorTableToJson(const std::vector<uint8_t>& d) {
  json table = json::object();
  size_t start = 0;
  size_t g = 17;
  // Without this four-byte mark the whole entry is grid data with 17 points per axis, so three
  // channels take 3 * 4913 = 14739 bytes.
  if (d.size() >= 5 && d[0] == 0xFF && d[1] == 0 && d[2] == 0xFF && d[3] == 0) {
    const uint8_t form = d[4];
    if (form == 0) {
      table["header"] = "form0";
      start = 5;
    } else if (form == 1 && d.size() >= 6 && d[5] > 0 && d.size() >= 6u + d[5]) {
      table["header"] = "form1";
      // Byte 5 gives the points per axis, and one list of that many levels follows. With 9 points
      // the grid starts at byte 15 and a channel has 729 bytes.
      g = d[5];
      table["levels"] = std::vector<uint8_t>(d.begin() + 6, d.begin() + 6 + static_cast<long>(g));
      start = 6 + g;
    } else if (form == 2 && d.size() >= 8 && d[5] > 0 && d[7] > 0 &&
               d.size() >= 8u + size_t{d[5]} * d[7]) {
      table["header"] = "form2";
      // Here byte 7 counts the level lists, each `g` bytes long, from byte 8 on. Three lists of 9
      // levels put the grid at byte 35.
      g = d[5];
      if (d[6] != 0) table["levelListSpare"] = d[6];
      json lists = json::array();
      for (size_t m = 0; m < d[7]; ++m) {
        const auto first = d.begin() + static_cast<long>(8 + g * m);
        lists.push_back(std::vector<uint8_t>(first, first + static_cast<long>(g)));
      }
      table["levelLists"] = lists;
      start = 8 + g * d[7];
    } else {
      // Forms 1 and 2 also end here when a count is zero or their lists would run past the entry.
      throw std::runtime_error("header form " + std::to_string(form));
    }
  }
  const size_t points = g * g * g;
  const size_t bytes = d.size() - start;
  // The header checks keep `g` above 0 and `start` within the entry, so neither the division nor
  // the subtraction above can go wrong. From 1 to 16 whole channels are accepted.
  if (bytes == 0 || bytes % points != 0 || bytes / points > 16) {
    throw std::runtime_error("grid data is not a whole number of channels");
  }
  json channels = json::array();
  for (size_t c = 0; c < bytes / points; ++c) {
    const auto first = d.begin() + static_cast<long>(start + c * points);
    channels.push_back(std::vector<uint8_t>(first, first + static_cast<long>(points)));
  }
  table["channels"] = channels;
  return table;
}

// ---- halftone tables ------------------------------------------------------

json FlatToneCurvesToJson(const std::vector<uint8_t>& d) {
  // Each curve is 256 16-bit values, or 512 bytes. What is left over is kept as "trailing" so it
  // can be rebuilt: 1100 bytes give two curves and 76 trailing bytes.
  json curves = json::array();
  for (size_t k = 0; k < d.size() / 512; ++k) {
    std::vector<uint16_t> curve;
    for (size_t i = 0; i < 256; ++i) curve.push_back(U16(d, 512 * k + 2 * i));
    curves.push_back(curve);
  }
  json out = {{"curves", curves}};
  if (d.size() % 512 != 0)
    out["trailing"] = std::vector<uint8_t>(d.end() - static_cast<long>(d.size() % 512), d.end());
  return out;
}

// Recognises a flat table by its first word and an exact match between its size and the dimensions
// in its 8-byte head. When nothing fits, `ok` stays false and the caller tries another form.
json FlatKindToJson(const std::vector<uint8_t>& d, bool* ok) {
  *ok = false;
  if (d.size() < 8) return nullptr;
  const uint16_t kind = U16(d, 0);
  const uint64_t w = U16(d, 2);
  const uint64_t h = U16(d, 4);
  const uint64_t planes = U16(d, 6);
  // A matrix without cells is no form the writer gives: 65535 empty planes
  // of an 8-byte entry would become 65535 JSON arrays.
  if (w == 0 || h == 0) return nullptr;
  // The dimensions are held in 64 bits because the product of three 16-bit numbers can pass 32
  // bits. A 16 by 16 matrix with one plane must be 8 + 512 = 520 bytes.
  if (kind == 0 && d.size() == 8 + 2 * w * h * planes) {
    json list = json::array();
    for (uint64_t p = 0; p < planes; ++p) {
      std::vector<uint16_t> plane;
      for (uint64_t i = 0; i < w * h; ++i)
        plane.push_back(U16(d, static_cast<size_t>(8 + 2 * (p * w * h + i))));
      list.push_back(plane);
    }
    *ok = true;
    return {{"flatDitherMatrix", {{"width", w}, {"height", h}, {"planes", list}}}};
  }
  // After the w * h noise values come four tables of 256 16-bit values, 2048 bytes together. A 16
  // by 16 set is 8 + 512 + 2048 = 2568 bytes.
  if (kind == 2 && d.size() == 8 + 2 * w * h + 2048) {
    const auto words = [&](size_t at, size_t count) {
      std::vector<int16_t> v;
      for (size_t i = 0; i < count; ++i) v.push_back(static_cast<int16_t>(U16(d, at + 2 * i)));
      return v;
    };
    const size_t tables = static_cast<size_t>(8 + 2 * w * h);
    json set = {{"width", w},
                {"height", h},
                {"noise", words(8, static_cast<size_t>(w * h))},
                {"thresholds", json::array({words(tables, 256), words(tables + 512, 256)})},
                {"noiseGate", json::array({words(tables + 1024, 256), words(tables + 1536, 256)})}};
    // This form does not use the word as a plane count, so it is kept under a neutral name, and
    // only when it is not 1.
    if (planes != 1) set["fourthWord"] = planes;
    *ok = true;
    return {{"flatDiffusionSet", set}};
  }
  return nullptr;
}

// Builds a database holding just this one entry and returns the entry's bytes. The description
// goes through JSON text and back, so the build sees what it would read from a saved dump. Text
// that is not valid UTF-8 makes dump() throw, which the caller turns into a raw entry.
std::vector<uint8_t> Rebuild(const json& description, const std::string& section,
                             const ContainerScrambler& scramble) {
  const json wrapped = {{section, json::array({description})}};
  const auto db = BuildDatabase(nlohmann::json::parse(wrapped.dump()), "", scramble);
  return db.entries().at(0).data;
}

}  // namespace

std::vector<FileEntry> ReadEntries(const std::vector<uint8_t>& file) {
  // Failures of the header and the directories mean the file is no database
  // at all (there is no magic number to tell it sooner).
  if (file.size() < 24) {
    Fail(0, "not a parameter database: shorter than the 24-byte header");
  }
  std::vector<FileEntry> entries;
  // Entries never share their bytes in a file the writer makes; data that
  // adds up to more than the file would make every reader of the whole file
  // (a dump, a check) copy it over and over: a small file could ask for
  // gigabytes.
  uint64_t held = 0;
  // Entries are returned directory by directory in this order, and DumpDatabase works through them
  // in the same order. Each directory is checked before its entries, and each entry before its
  // bytes are copied.
  for (const uint32_t key : {8u, 16u, 20u}) {
    uint32_t dir = 0, n = 0;
    const common::EntryFault dirFault =
        common::ImageDirectory(file.data(), file.size(), key, &dir, &n);
    if (dirFault == common::EntryFault::kDirectoryOutside)
      Fail(key,
           "not a parameter database (or a damaged one): the header places the directory of key " +
               std::to_string(key) + " outside the file");
    if (dirFault != common::EntryFault::kNone)
      Fail(dir, "not a parameter database (or a damaged one): the directory of key " +
                    std::to_string(key) + " lists " + std::to_string(n) +
                    " entries; the directory runs past the end of the file");
    for (uint32_t i = 0; i < n; ++i) {
      common::ImageEntry found;
      const common::EntryFault fault =
          common::ImageEntryAt(file.data(), file.size(), dir, i, &found);
      if (fault == common::EntryFault::kPositionOutside)
        Fail(found.recordOffset + 8, "data position outside the file");
      if (fault != common::EntryFault::kNone)
        Fail(found.position, "entry of " + cli::Counted(found.size, "byte") + " runs past the end");
      // Each entry counts its data and 4 bytes more, so even empty entries add up. In a 1000-byte
      // file, two entries sharing the same 600 bytes reach 1208 and fail at the second, before it
      // is copied.
      held += 4 + uint64_t{found.size};
      if (held > file.size())
        Fail(found.position, "entries overlap: together they hold more bytes than the file");
      FileEntry e;
      e.key = found.key;
      e.subKey = found.subKey;
      e.directoryOffset = found.recordOffset;
      e.dataOffset = found.dataOffset;
      const auto first = file.begin() + static_cast<std::ptrdiff_t>(found.dataOffset);
      e.data.assign(first, first + static_cast<std::ptrdiff_t>(found.size));
      entries.push_back(std::move(e));
    }
  }
  return entries;
}

common::TableFault TableLayoutOf(const std::vector<uint8_t>& table, common::TableLayout* layout) {
  // Entries are at most 2^32 - 1 bytes: their size is one stored word.
  return common::ReadTableLayout(table.data(), static_cast<uint32_t>(table.size()), layout);
}

// Each entry is decoded by its key, built again and compared with the stored bytes. Any exception
// on the way, a mismatch included, replaces the decoded form with raw hex and a note, so one odd
// entry does not stop the dump. Faults in the header or directories still throw out of
// ReadEntries.
nlohmann::ordered_json DumpDatabase(const std::vector<uint8_t>& file,
                                    const ContainerScrambler& unscramble,
                                    const ContainerScrambler& scramble,
                                    std::vector<std::string>* notes) {
  const std::vector<FileEntry> entries = ReadEntries(file);
  std::set<uint32_t> toneCurveIds;
  json models = json::array();
  json colors = json::array();
  json halftones = json::array();
  const auto place = [](const FileEntry& e) {
    return "key " + std::to_string(e.key) + " sub-key " + std::to_string(e.subKey & 0xFFFF) +
           " (offset " + std::to_string(e.dataOffset) + ")";
  };
  // Expects `out` to hold the model or id already, since the hex alone does not say which entry it
  // is.
  const auto keepRaw = [&](const FileEntry& e, json& out, const std::string& why) {
    notes->push_back(place(e) + " kept as raw bytes: " + why);
    out["raw"] = ToHex(e.data);
  };
  for (const auto& e : entries) {
    if (e.key != KEY_PARAMSET && e.key != KEY_COLOR && e.key != KEY_HALFTONE) {
      notes->push_back(place(e) + " has key " + std::to_string(e.key) +
                       " in the directory of another key; left out");
      continue;
    }
    if ((e.subKey >> 16) != 0)
      notes->push_back(place(e) + " has bits above 15 in its sub-key; a build drops them");
    // Only these 16 bits reach the description, as the id or, less the base, as the model number.
    const uint32_t id = e.subKey & 0xFFFF;
    json out = json::object();
    std::string section;
    try {
      if (e.key == KEY_PARAMSET) {
        section = "models";
        out["model"] = static_cast<int64_t>(id) - kModelSubKeyBase;
        json body = ParamSetTableToJson(e.data);
        for (const auto& [k, v] : body.items()) out[k] = v;
        for (const auto& set : out["sets"]) {
          if (set.contains("halftone") && set["halftone"].contains("tableId")) {
            // Collects the tables that parameter sets use for tone curves. The mask turns a
            // negative id into the 16-bit form of the sub-keys, -1 into 65535. The halftone branch
            // consults this set, so a parameter set counts only if its entry comes before the
            // table's.
            toneCurveIds.insert(static_cast<uint32_t>(set["halftone"]["tableId"].get<int64_t>()) &
                                0xFFFF);
          }
        }
      } else if (e.key == KEY_COLOR) {
        section = "colorTables";
        out["id"] = id;
        // An entry with one of these ids but another size is read as an ordinary colour table.
        if (id >= 1600 && id <= 1602 && e.data.size() == 88) {
          out["searchData"] = SearchDataToJson(e.data);
        } else {
          const json table = ColorTableToJson(e.data);
          for (const auto& [k, v] : table.items()) out[k] = v;
        }
      } else {
        section = "halftoneTables";
        out["id"] = id;
        if (e.data.size() >= 4 && U32(e.data, 0) == kContainerMagic) {
          // Decoding works on a copy so that e.data keeps the stored bytes for the comparison
          // below.
          std::vector<uint8_t> copy = e.data;
          out["container"] =
              ContainerToJson(DecodeContainer(copy.data(), copy.size(), e.dataOffset, unscramble));
        } else {
          bool ok = false;
          // A table known to hold tone curves skips the matrix forms, because its first curve
          // values could happen to look like a matrix head of the right size.
          json flat = toneCurveIds.count(id) ? json(nullptr) : FlatKindToJson(e.data, &ok);
          if (ok) {
            for (const auto& [k, v] : flat.items()) out[k] = v;
          } else if (e.data.size() >= 512) {
            out["flatToneCurves"] = FlatToneCurvesToJson(e.data);
          } else {
            throw std::runtime_error("not a container and no flat form fits");
          }
        }
      }
      // This comparison lets the decoders above ignore bytes they have no name for: if such a byte
      // matters, the rebuilt entry differs and the raw bytes are kept instead.
      if (Rebuild(out, section, scramble) != e.data)
        throw std::runtime_error("not in the form the writer gives");
    } catch (const std::exception& ex) {
      // Starts afresh, because the failed attempt may have left some of its members in `out`.
      out = json::object();
      if (e.key == KEY_PARAMSET) {
        out["model"] = static_cast<int64_t>(id) - kModelSubKeyBase;
      } else {
        out["id"] = id;
      }
      keepRaw(e, out, ex.what());
    }
    (e.key == KEY_PARAMSET ? models : e.key == KEY_COLOR ? colors : halftones).push_back(out);
  }
  json description = json::object();
  if (!models.empty()) description["models"] = models;
  if (!colors.empty()) description["colorTables"] = colors;
  if (!halftones.empty()) description["halftoneTables"] = halftones;
  return description;
}

namespace {

// Writes `v` at the current position without a newline after it; the caller has already written
// the indent and any key. `depth` is the indent in spaces for the closing bracket, and members go
// one space deeper.
void Pretty(const json& v, int depth, std::string& out) {
  const std::string indent(static_cast<size_t>(depth), ' ');
  if (v.is_object()) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    // Small records of plain values stay on one line.
    bool plain = true;
    std::string line = "{";
    for (const auto& [key, member] : v.items()) {
      plain = plain && !member.is_structured();
      line += (line.size() > 1 ? ", " : "") + json(key).dump() + ": " + member.dump();
    }
    // The length leaves out the closing brace and whatever the caller put on the line, such as the
    // key.
    if (plain && indent.size() + line.size() < 96) {
      out += line + "}";
      return;
    }
    out += "{\n";
    size_t i = 0;
    for (const auto& [key, member] : v.items()) {
      out += indent + " " + json(key).dump() + ": ";
      Pretty(member, depth + 1, out);
      out += ++i < v.size() ? ",\n" : "\n";
    }
    out += indent + "}";
    return;
  }
  if (v.is_array()) {
    bool plain = true;
    // One nested object or array is enough to give every element its own line. An empty array
    // counts as plain and comes out as [].
    for (const auto& e : v) plain = plain && !e.is_structured();
    if (!plain) {
      out += "[\n";
      for (size_t i = 0; i < v.size(); ++i) {
        out += indent + " ";
        Pretty(v[i], depth + 1, out);
        out += i + 1 < v.size() ? ",\n" : "\n";
      }
      out += indent + "]";
      return;
    }
    out += "[";
    size_t column = indent.size() + 1;
    for (size_t i = 0; i < v.size(); ++i) {
      const std::string text = v[i].dump() + (i + 1 < v.size() ? "," : "");
      // The comma belongs to the element's text, so a line never starts with one. A break takes
      // the place of the separating space. Counting starts at the indent and leaves out a key
      // before the bracket, so the first line can be somewhat longer than 100.
      if (column + text.size() > 100) {
        out += "\n" + indent + " ";
        column = indent.size() + 1;
      } else if (i > 0) {
        out += " ";
        ++column;
      }
      out += text;
      column += text.size();
    }
    out += "]";
    return;
  }
  out += v.dump();
}

}  // namespace

std::string PrettyJson(const nlohmann::ordered_json& value) {
  std::string out;
  Pretty(value, 0, out);
  return out + "\n";
}

}  // namespace paramdb
