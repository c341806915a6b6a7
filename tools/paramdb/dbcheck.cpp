// The check verb.
#include "dbcheck.h"

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <tuple>

#include "bytewriter.h"
#include "commandline.h"
#include "common/byteorder.h"
#include "common/dbkeys.h"
#include "common/paramset.h"
#include "dbdump.h"
#include "halftone/methodfacts.h"
#include "jsonnode.h"

namespace paramdb {
namespace {

using Kind = ContainerItem::Kind;

using common::KEY_COLOR;
using common::KEY_HALFTONE;
using common::KEY_PARAMSET;
using common::kModelSubKeyBase;
using Use = dotrune::ComponentTableUse;

// The state one check run carries through the functions below, which pass it by reference.
// Parameter set tables drive the work: each record that passes its own tests is turned into a set,
// and the colour and halftone tables that set names are looked up with Find and examined. Faults
// are collected with Add instead of thrown, so one bad entry does not hide the next. The entries
// pointer must be set before the first Find, and the vector behind it must outlive the checker.
struct Checker {
  const std::vector<FileEntry>* entries = nullptr;
  ContainerScrambler unscramble;
  CheckReport report;
  // Pairs of a key and a number made from a table id and the way the table is read. A failed
  // insert means that case was dealt with before, so a table shared by many records does not
  // repeat its problem for each of them.
  std::set<std::pair<uint32_t, uint32_t>> reported;

  // Linear search; the first entry that matches wins. Both ids are cut to 16 bits, so callers may
  // pass an id with upper bits set. The pointer aims into the entries vector and stays valid while
  // that vector is unchanged.
  const FileEntry* Find(uint32_t key, uint32_t id) const {
    for (const auto& e : *entries) {
      if (e.key == key && (e.subKey & 0xFFFF) == (id & 0xFFFF)) return &e;
    }
    return nullptr;
  }
  void Add(uint32_t key, uint32_t subKey, uint64_t offset, const std::string& what) {
    report.problems.push_back({key, subKey & 0xFFFF, offset, what});
  }
  void Add(const FileEntry& e, uint64_t offset, const std::string& what) {
    Add(e.key, e.subKey, offset, what);
  }
};

// Offsets inside a decoded container tree are not kept, so a problem in a
// nested table names the entry's first byte unless the decoder found it.
struct Tree {
  Container root;
  // False after a failed decode, when root is just an empty container. Test it before reading
  // root.
  bool ok = false;
};

// Turns a decoding exception into a problem of the entry and returns a tree with ok false, so
// callers need not report the failure again.
Tree Decode(Checker& ck, const FileEntry& e) {
  Tree t;
  // Decoding gets a copy, so whatever it does to the buffer, the entry keeps the bytes that later
  // size and magic tests read.
  std::vector<uint8_t> copy = e.data;
  try {
    t.root = DecodeContainer(copy.data(), copy.size(), e.dataOffset, ck.unscramble);
    t.ok = true;
  } catch (const std::exception& ex) {
    const std::string text = ex.what();
    uint64_t offset = e.dataOffset;
    // The decoder's text may carry its own position: "offset 120: bad item" gives offset 120, and
    // the part after the first ": " becomes the message. Without that prefix the entry's first
    // byte is named.
    if (text.rfind("offset ", 0) == 0) offset = std::stoull(text.substr(7));
    const auto colon = text.find(": ");
    ck.Add(e, offset, colon == std::string::npos ? text : text.substr(colon + 2));
  }
  return t;
}

// An unnamed or empty container gives an empty string, which matches none of the names the checks
// ask for, so it fails as a wrong name and needs no test of its own.
std::string Name(const Container& c) {
  return !c.items.empty() && c.items[0].kind == Kind::kName ? c.items[0].name : "";
}

// Structural rules of one named container: item kinds in order.
bool Shape(const Container& c, const std::string& name, const std::vector<Kind>& kinds,
           std::string* why) {
  if (Name(c) != name) {
    *why = "expected \"" + name + "\", found \"" + Name(c) + "\"";
    return false;
  }
  // The kinds list leaves out the name in item 0, hence the one extra item. The size must be
  // settled here because the loop below indexes items by the length of that list.
  if (c.items.size() != kinds.size() + 1) {
    *why = "\"" + name + "\" has " + std::to_string(c.items.size()) + " items, not " +
           std::to_string(kinds.size() + 1);
    return false;
  }
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (c.items[i + 1].kind != kinds[i]) {
      *why = "\"" + name + "\" item " + std::to_string(i + 1) + " has the wrong kind";
      return false;
    }
  }
  return true;
}

// Does no checking. The caller must already know that item i exists and is a container, from Shape
// or from a loop over the kinds.
const Container& Sub(const Container& c, size_t i) { return *c.items[i].container; }

// Tests kind, element width, flag30 and element count together. The messages in this code call
// byte arrays with flag30 set signed and those without it unsigned, so passing the wrong flag
// refuses good tables.
bool ArrayOf(const ContainerItem& item, uint32_t size, bool flag30, size_t count) {
  return item.kind == Kind::kArray && item.elementSize == size && item.flag30 == flag30 &&
         item.elements.size() == count;
}

// Like the other table checks here, returns an empty string for a good table and otherwise the
// first fault found. With bytesOnly set, two-byte noise is refused; without it either width
// passes.
std::string CheckNoise(const Container& c, bool bytesOnly) {
  std::string why;
  if (!Shape(c, "HTNOISE000", {Kind::kInt, Kind::kInt, Kind::kInt, Kind::kArray}, &why)) return why;
  // The first factor is widened before the multiplication, so with a 64-bit size_t a tile of 65536
  // x 65536 does not wrap to 0 and match an empty array.
  const size_t n = size_t{c.items[1].value} * c.items[2].value;
  if (c.items[1].value == 0 || c.items[2].value == 0) return "noise tile of zero size";
  if (c.items[3].value != 0) return "\"HTNOISE000\" item 3 is not 0";
  const bool bytes = ArrayOf(c.items[4], 1, true, n);
  const bool words = ArrayOf(c.items[4], 2, true, n);
  if (!bytes && !(words && !bytesOnly))
    return "noise data does not hold width x height values of the right size";
  return "";
}

// Checks the neighbour offsets, the weight sets and the map from level to set. maxSum is the
// largest weight sum the calling table type accepts: 256 for level tables, 64 for pair tables.
std::string CheckWeights(const Container& c, uint32_t maxSum) {
  std::string why;
  if (!Shape(c, "HTEDCOF000", {Kind::kInt, Kind::kInt, Kind::kArray, Kind::kArray, Kind::kArray},
             &why))
    return why;
  if (c.items[1].value != 4 || c.items[2].value != 0)
    return "\"HTEDCOF000\" items 1, 2 must be 4, 0";
  // Four pairs of numbers, which agrees with the 4 demanded of item 1 and with the weights coming
  // in groups of four. Other offsets are refused, whatever their weights.
  static const std::vector<int64_t> kOffsets = {1, 0, 0, 1, -1, 1, -2, 1};
  if (!ArrayOf(c.items[3], 1, true, 8) || c.items[3].elements != kOffsets)
    return "neighbour offsets are not 1,0,0,1,-1,1,-2,1";
  const auto& sets = c.items[4];
  if (sets.kind != Kind::kArray || sets.elementSize != 1 || sets.flag30 || sets.elements.empty() ||
      sets.elements.size() % 4 != 0) {
    return "weight sets are not 4K unsigned bytes";
  }
  // -1 stands for no set seen yet. The first set fixes the sum, and every later one must match it.
  int64_t sum = -1;
  for (size_t k = 0; k < sets.elements.size(); k += 4) {
    const int64_t s =
        sets.elements[k] + sets.elements[k + 1] + sets.elements[k + 2] + sets.elements[k + 3];
    if (sum >= 0 && s != sum) return "weight set " + std::to_string(k / 4) + " has another sum";
    sum = s;
  }
  // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32 and
  // fails. The sum 1 would pass that test, so the lower bound excludes it separately.
  if (sum < 2 || sum > maxSum || (sum & (sum - 1)) != 0)
    return "weight sum " + std::to_string(sum) + " is not a power of two in range";
  if (!ArrayOf(c.items[5], 1, false, 256)) return "level map is not 256 unsigned bytes";
  // Each of the 256 entries is an index into the weight sets. With 12 weight bytes there are 3
  // sets, so 0 to 2 are valid and 3 is refused. The unsigned cast would also turn a negative index
  // into a huge one that fails.
  for (const int64_t m : c.items[5].elements) {
    if (static_cast<size_t>(m) >= sets.elements.size() / 4)
      return "level map names a missing weight set";
  }
  return "";
}

// Expects the name, six ints and then one array for each plane. The minimum of 8 items has to be
// tested first, since the code below indexes up to item 7.
std::string CheckDither(const Container& c) {
  std::string why;
  if (Name(c) != "HTDTM000" || c.items.size() < 8)
    return "expected an \"HTDTM000\" container of 8 or more items";
  for (size_t i = 1; i <= 6; ++i) {
    if (c.items[i].kind != Kind::kInt)
      return "\"HTDTM000\" item " + std::to_string(i) + " is not an int";
  }
  const uint32_t w = c.items[1].value, h = c.items[2].value, planes = c.items[3].value;
  // Seven items come before the planes, so 8 items mean one plane. The earlier minimum keeps this
  // unsigned subtraction from wrapping.
  if (planes != c.items.size() - 7) return "plane count does not match the arrays";
  if (w != 8 || h != 8 || planes != 1) return "the ordered dither needs one 8 x 8 plane";
  if (c.items[5].value != 0 || c.items[6].value != 4080) return "threshold range is not 0 ... 4080";
  if (!ArrayOf(c.items[7], 2, true, 64)) return "matrix plane is not 64 two-byte entries";
  // With the top bit of item 4 set, thresholds from 2048 up are lowered by 16 before the range
  // test: 2048 counts as 2032, 4111 as 4095 and passes, 4112 as 4096 and fails. The message then
  // shows the lowered value, not the stored one.
  const bool high = (c.items[4].value & 0x80000000u) != 0;
  for (int64_t v : c.items[7].elements) {
    if (high && v >= 2048) v -= 16;
    if (v < 0 || v > 4095) return "threshold " + std::to_string(v) + " outside 0 ... 4095";
  }
  return "";
}

// Expects a noise tile and two tables of the same layout. Shape has to pass first, because it
// proves that items 1 to 3 are containers before Sub opens them.
std::string CheckHistory(const Container& c) {
  std::string why;
  if (!Shape(c, "HTMDTBL000", {Kind::kContainer, Kind::kContainer, Kind::kContainer}, &why))
    return why;
  if (auto noise = CheckNoise(Sub(c, 1), false); !noise.empty()) return noise;
  // CheckNoise has accepted either width and verified the count. This narrows the choice to
  // two-byte values, so the array is compared with its own length.
  if (!ArrayOf(Sub(c, 1).items[4], 2, true, Sub(c, 1).items[4].elements.size()))
    return "history noise must be 16-bit";
  for (const auto& [index, name] :
       {std::pair<size_t, const char*>{2, "HTTHRESHOLD000"}, {3, "HTERRISZERO000"}}) {
    const Container& t = Sub(c, index);
    if (!Shape(t, name, {Kind::kInt, Kind::kArray, Kind::kArray}, &why)) return why;
    if (t.items[1].value != 0 || !ArrayOf(t.items[2], 2, true, 256) ||
        !ArrayOf(t.items[3], 2, true, 256)) {
      return std::string("\"") + name + "\" needs int 0 and two arrays of 256 two-byte entries";
    }
  }
  return "";
}

// Expects byte noise, weights summing to at most 256 and one table of 256 signed bytes. The parts
// are tested in stored order and the first fault ends the check.
std::string CheckLevelTable(const Container& c) {
  std::string why;
  if (!Shape(c, "HTEDCOFTBL000", {Kind::kContainer, Kind::kContainer, Kind::kContainer}, &why))
    return why;
  if (auto noise = CheckNoise(Sub(c, 1), true); !noise.empty()) return noise;
  if (auto weights = CheckWeights(Sub(c, 2), 256); !weights.empty()) return weights;
  const Container& t = Sub(c, 3);
  if (!Shape(t, "HTTHRESHOLD001", {Kind::kInt, Kind::kArray}, &why)) return why;
  if (t.items[1].value != 0 || !ArrayOf(t.items[2], 1, true, 256))
    return "\"HTTHRESHOLD001\" needs int 0 and 256 signed bytes";
  return "";
}

// Accepts two layouts. Form 000 holds the members, noise, weights, one more container, outputs and
// grid; form 001 puts an int 0 after the members and has its extra container after the outputs.
// That extra container is tested for its kind alone. The members list is dependable for the caller
// only when the result is empty.
std::string CheckPair(const Container& c, uint32_t component, std::vector<uint32_t>* members) {
  std::string why;
  const std::string name = Name(c);
  if (name != "HTEDSEPTBL000" && name != "HTEDSEPTBL001")
    return "expected a pair table \"HTEDSEPTBL000\" or \"HTEDSEPTBL001\"";
  if (c.items.size() < 2 || !ArrayOf(c.items[1], 1, false, 2))
    return "member list is not two unsigned bytes";
  members->assign({static_cast<uint32_t>(c.items[1].elements[0]),
                   static_cast<uint32_t>(c.items[1].elements[1])});
  // The caller uses the member as an index into the eight components of a set, so this bound has
  // to hold before the pair is accepted.
  if ((*members)[0] >= 8 || (*members)[1] >= 8) return "member index above 7";
  if ((*members)[0] != component && (*members)[1] != component)
    return "the pair table does not list its own component";
  const bool form0 = name == "HTEDSEPTBL000";
  if (form0 && (*members)[0] >= (*members)[1]) return "member list must rise";
  // Index of the noise container, with the weights right after it. Form 001 starts one later
  // because of its int. The outputs end up at item 5 in both forms: 2 + 3 and 3 + 2.
  const size_t base = form0 ? 2 : 3;
  if (form0 ? c.items.size() != 7 : c.items.size() != 8) {
    return "\"" + name + "\" has " + std::to_string(c.items.size()) + " items";
  }
  if (!form0 && (c.items[2].kind != Kind::kInt || c.items[2].value != 0))
    return "item 2 must be int 0 (a table with grid)";
  // Proves every remaining item is a container, which the Sub calls below depend on.
  for (size_t i = base; i < c.items.size(); ++i) {
    if (c.items[i].kind != Kind::kContainer)
      return "item " + std::to_string(i) + " is not a container";
  }
  if (auto noise = CheckNoise(Sub(c, base), false); !noise.empty()) return noise;
  if (auto weights = CheckWeights(Sub(c, base + 1), 64); !weights.empty()) return weights;
  const Container& outputs = Sub(c, form0 ? base + 3 : base + 2);
  if (!Shape(outputs, "HTTHANDE0000", {Kind::kInt, Kind::kInt, Kind::kArray}, &why)) return why;
  const uint32_t b = outputs.items[1].value;
  // For b = 2 the array needs 5 entries, for b = 256 it needs 513. The range is tested first so
  // that the product stays small.
  if (b < 2 || b > 256 || !ArrayOf(outputs.items[3], 2, true, 2 * size_t{b} + 1))
    return "output values need 2b + 1 entries, 2 <= b <= 256";
  const auto& v = outputs.items[3].elements;
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i] <= v[i - 1]) return "output values must rise strictly";
  }
  // The values were just shown to rise strictly, so the first and last are the extremes and two
  // comparisons cover the whole array.
  if (v.front() < -128 || v.back() > 383) return "output bounds outside -128 ... 383";
  const Container& grid = Sub(c, c.items.size() - 1);
  // A table may carry a placeholder instead of a grid. It consists of its name alone, hence a size
  // of exactly 1.
  if (Name(grid) == "HTBINGRIDDUM000")
    return grid.items.size() == 1 ? "" : "placeholder grid has items";
  if (!Shape(grid, "HTBINGRID000",
             {Kind::kInt, Kind::kInt, Kind::kArray, Kind::kArray, Kind::kArray}, &why))
    return why;
  const uint32_t axes = grid.items[1].value;
  if (axes > 8 || !ArrayOf(grid.items[3], 1, false, axes)) return "grid axis counts do not match N";
  // Points add up over the axes, while cells multiply and are stored once per axis. Two axes of 3
  // and 4 points need 3 + 4 = 7 point values and 2 x 3 x 4 = 24 cell bytes.
  size_t points = 0, cells = axes;
  for (const int64_t n : grid.items[3].elements) {
    points += static_cast<size_t>(n);
    cells *= static_cast<size_t>(n);
  }
  if (!ArrayOf(grid.items[4], 2, true, points) || !ArrayOf(grid.items[5], 1, false, cells))
    return "grid points or cells of the wrong size";
  return "";
}

// The tone-curve set as the line methods read it.
// The tone-curve set as the methods read it: the line methods want 256
// entries up to 4080; the pair method takes any number of points up to
// M = 255 * 2^p, p = 0 ... 5.
std::string CheckToneCurve(const Container& c, uint32_t component, bool pairMethod) {
  if (Name(c) != "HTTCS000" || c.items.size() < 3)
    return "the tone-curve set is not an \"HTTCS000\" container";
  // The name and the count itself are not curves, so a set of 6 items must state 4.
  if (c.items[1].kind != Kind::kInt || c.items[1].value != c.items.size() - 2)
    return "curve count does not match the curves";
  const std::string which = "curve for component " + std::to_string(component);
  for (size_t k = 2; k < c.items.size(); ++k) {
    if (c.items[k].kind != Kind::kContainer) return "item " + std::to_string(k) + " is not a curve";
    const Container& curve = Sub(c, k);
    if (Name(curve) != "HTTRC000" || curve.items.size() != 6 || curve.items[1].kind != Kind::kInt) {
      return "curve " + std::to_string(k - 2) + " is not an \"HTTRC000\" of 6 items";
    }
    // Curves of other components are passed over once their outer form is proven. The first curve
    // with the wanted number decides the result, and later ones are not looked at.
    if (curve.items[1].value != component) continue;
    const auto& points = curve.items[5];
    uint32_t maximum = curve.items[4].value;
    if (curve.items[2].value != 0 || curve.items[3].value != 0 || points.kind != Kind::kArray ||
        points.elementSize != 2 || points.elements.empty()) {
      return which + " is not an array of two-byte points";
    }
    if (pairMethod) {
      bool known = false;
      // Accepts 255, 510, 1020, 2040, 4080 and 8160.
      for (uint32_t p = 0; p <= 5; ++p) known = known || maximum == (255u << p);
      if (!known) return which + " has maximum " + std::to_string(maximum) + ", not 255 * 2^p";
    } else if (maximum != 4080 || !ArrayOf(points, 2, true, 256)) {
      return which + " is not 256 entries up to 4080";
    }
    for (size_t i = 1; i < points.elements.size(); ++i) {
      // Equal neighbours are allowed; only a fall is a fault. Values are compared as unsigned
      // 16-bit numbers, so a stored -1 counts as 65535 here and does not look like a fall. The
      // range loop below works on the plain value and refuses it.
      if (static_cast<uint16_t>(points.elements[i]) <
          static_cast<uint16_t>(points.elements[i - 1])) {
        return which + " falls at point " + std::to_string(i);
      }
    }
    for (const int64_t v : points.elements) {
      if (v < 0 || v > static_cast<int64_t>(maximum)) {
        return which + " leaves 0 ... " + std::to_string(maximum);
      }
    }
    return "";
  }
  return "no tone curve for component " + std::to_string(component);
}

// Number of levels that fit in one output value, such as 16 for 4 bits. Zero marks a width other
// than 1, 2, 4 or 8, and the caller treats it as an error.
uint32_t Capacity(uint32_t bits) {
  return bits == 1 ? 2 : bits == 2 ? 4 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
}

// Colour table header: returns the grid points and the header length, or
// reports and returns 0.
uint32_t ColorHeader(Checker& ck, const FileEntry& e, bool matching, bool method3,
                     size_t* headerBytes) {
  const auto& d = e.data;
  *headerBytes = 0;
  // Without the four-byte mark the entry has no header: its data starts at byte 0 and the grid has
  // 17 points per axis. An entry shorter than four bytes also ends up here and fails the caller's
  // size test.
  if (!(d.size() >= 4 && d[0] == 0xFF && d[1] == 0 && d[2] == 0xFF && d[3] == 0)) return 17;
  if (d.size() < 5) {
    ck.Add(e, e.dataOffset + 4, "header without a form byte");
    return 0;
  }
  const uint8_t form = d[4];
  if (form == 0) {
    *headerBytes = 5;
    return 17;
  }
  // Form 2 is accepted for matching tables only; an ink table must have no header, form 0 or form
  // 1.
  if (form > 2 || (form == 2 && !matching)) {
    ck.Add(e, e.dataOffset + 4,
           "header form " + std::to_string(form) + " not accepted for this table");
    return 0;
  }
  // Form 1 has 6 fixed bytes and one level list. Form 2 has 8, with the number of lists in byte 7.
  // The size is tested before either count is read.
  const size_t need = form == 1 ? 6 : 8;
  if (d.size() < need) {
    ck.Add(e, e.dataOffset + 5, "header cut short");
    return 0;
  }
  const uint32_t levels = d[5];
  const uint32_t lists = form == 1 ? 1 : d[7];
  // A form 2 header with 9 levels and 3 lists takes 8 + 27 = 35 bytes. All lists must lie inside
  // the entry before the loop below reads them.
  if (d.size() < need + size_t{levels} * lists) {
    ck.Add(e, e.dataOffset + 5, "level lists run past the entry");
    return 0;
  }
  *headerBytes = need + size_t{levels} * lists;
  // Matching method 3 skips a form 1 level list and reads 17 default points.
  if (levels == 0 || (form == 1 && method3)) return 17;
  if (levels > 64) {
    ck.Add(e, e.dataOffset + 5, "more than 64 grid levels");
    return 0;
  }
  for (uint32_t l = 0; l < lists; ++l) {
    const size_t at = need + size_t{levels} * l;
    // levels is at least 1 here, so the last index cannot fall before the list. A list of one
    // level fails, as its single byte cannot be both 0 and 255.
    bool ok = d[at] == 0 && d[at + levels - 1] == 255;
    for (uint32_t i = 1; i < levels; ++i) ok = ok && d[at + i] > d[at + i - 1];
    if (!ok) {
      ck.Add(e, e.dataOffset + at, "grid levels must rise strictly from 0 to 255");
      return 0;
    }
  }
  return levels;
}

// Checks that one referenced table exists, has a usable header and holds enough grid data for the
// channels. key8 is the sub-key of the parameter set table making the reference; faults of the
// reference are reported there, faults in the data at the colour table itself.
void CheckColorTable(Checker& ck, uint32_t key8, uint32_t model, uint32_t id, uint32_t channels,
                     bool matching, bool method3, const std::string& role) {
  const FileEntry* e = ck.Find(KEY_COLOR, id);
  if (e == nullptr) {
    ck.Add(KEY_PARAMSET, key8, 0,
           role + " colour table " + std::to_string(id) + " is missing (model " +
               std::to_string(model) + ")");
    return;
  }
  // The channel count and the method 3 reading are part of the mark, because the same bytes can
  // suit one use and fail another. A missing table returns before this, so it is reported for each
  // reference.
  if (!ck.reported.insert({KEY_COLOR, id * 64 + channels * 2 + (method3 ? 1 : 0)}).second) return;
  size_t header = 0;
  const uint32_t g = ColorHeader(ck, *e, matching, method3, &header);
  if (g == 0) return;
  // A grid of 17 points with 3 channels needs 17 x 17 x 17 x 3 = 14739 bytes after the header;
  // with 4 channels it needs 19652.
  const uint64_t need = header + uint64_t{g} * g * g * channels;
  if (e->data.size() < need) {
    ck.Add(*e, e->dataOffset + header,
           role + " table holds " + std::to_string(e->data.size()) + " bytes, needs " +
               std::to_string(need) + " for " + std::to_string(channels) + " channels of " +
               std::to_string(g) + " points");
  } else if (!matching && e->data.size() > need) {
    // The colour library reads the channels it wants and ignores the rest:
    // a table made for another ink count converts without complaint, wrongly.
    const uint64_t grid = uint64_t{g} * g * g;
    // The data left after the header tells the real channel count if it divides evenly: 24565
    // bytes on a 17-point grid are 5 channels. Otherwise the message gives the plain byte count.
    const uint64_t body = e->data.size() - header;
    ck.Add(8, key8, 0,
           role + " table " + std::to_string(id) +
               (body % grid == 0 ? " has " + std::to_string(body / grid) + " channels"
                                 : " holds " + std::to_string(body) + " bytes of grid data") +
               ", the set halftones " + std::to_string(channels) + " inks");
  }
}

// A missing table is a problem only when required is set. One that is present gets examined either
// way.
void CheckSearchData(Checker& ck, uint32_t key8, uint32_t id, bool required) {
  const FileEntry* e = ck.Find(KEY_COLOR, id);
  if (e == nullptr) {
    if (required)
      ck.Add(KEY_PARAMSET, key8, 0,
             "the table has search data but colour table " + std::to_string(id) + " is missing");
    return;
  }
  if (!ck.reported.insert({KEY_COLOR, id * 32}).second) return;
  // The length is tested first, so the 16-bit read at offset 2 stays inside the entry.
  if (e->data.size() < 88) {
    ck.Add(*e, e->dataOffset, "search data shorter than 88 bytes");
  } else if (dbwriter::ReadU16(e->data, 2) != 84) {
    ck.Add(*e, e->dataOffset + 2, "search data record length is not 84");
  }
}

// Follows every table reference of one selected set: matching and ink tables, search data, tone
// curves, then the table of each used component. trees holds the decoded containers and is shared
// by all records, so a container is decoded once per run.
void CheckSet(Checker& ck, const FileEntry& table, uint32_t model, size_t record,
              const common::ParamSet& set, std::map<uint32_t, Tree>& trees) {
  const auto where = [&](const std::string& what) {
    return "record " + std::to_string(record) + ": " + what;
  };
  // The caller moves problems reported here to the record's own offset.
  const uint64_t recordOffset = table.dataOffset;
  const common::ColorSection& color = set.colors;
  const uint32_t count = set.halftone.componentCount;
  // Matching method 3 reads its table with the default levels (below).
  for (const auto& [id, name, method3] :
       {std::tuple<uint32_t, const char*, bool>{color.lutIdDefault, "matching (default)", false},
        {color.lutIdMethod2, "matching (method 2)", false},
        {color.lutIdMethod3, "matching (method 3)", true}}) {
    // Only the low 16 bits name a table, and 0 means the set has none for this method.
    if ((id & 0xFFFF) != 0) {
      CheckColorTable(ck, table.subKey, model, id & 0xFFFF, 3, true, method3, where(name));
    }
  }
  // A set with one component needs no ink table. With more, the ink table is looked up even if its
  // id is 0, so 0 is reported as missing unless such an entry exists. A count of 3 is checked
  // against four channels.
  if (count > 1) {
    const uint32_t inks = count == 3 ? 4 : count;
    CheckColorTable(ck, table.subKey, model, color.inkLutId & 0xFFFF, inks, false, false,
                    where("ink"));
  }
  if (color.formatFlags & common::FORMAT_HAS_SEARCH_DATA) {
    // The default search data must exist once the flag is set. The other two are demanded only if
    // the set also names a matching table for that method.
    CheckSearchData(ck, table.subKey, 1600, true);
    CheckSearchData(ck, table.subKey, 1601, (color.lutIdMethod2 & 0xFFFF) != 0);
    CheckSearchData(ck, table.subKey, 1602, (color.lutIdMethod3 & 0xFFFF) != 0);
  }
  // Decodes on first use and keeps failed results too, so a broken container is reported once. The
  // returned reference survives later insertions because std::map does not move its elements.
  const auto tree = [&](const FileEntry& e) -> Tree& {
    auto it = trees.find(e.subKey & 0xFFFF);
    if (it == trees.end()) it = trees.emplace(e.subKey & 0xFFFF, Decode(ck, e)).first;
    return it->second;
  };
  const uint32_t curves = set.halftone.halftoneTableId & 0xFFFF;
  // Stays null both for id 0 and for a missing entry. The component loop tests it, so such a set
  // gets one problem here instead of one per component.
  const FileEntry* curveEntry = curves == 0 ? nullptr : ck.Find(KEY_HALFTONE, curves);
  if (curves == 0) {
    ck.Add(KEY_PARAMSET, table.subKey, recordOffset,
           where("halftone table id 0 (no job can initialise)"));
  } else if (curveEntry == nullptr) {
    ck.Add(KEY_PARAMSET, table.subKey, recordOffset,
           where("halftone table " + std::to_string(curves) + " is missing"));
  }
  for (uint32_t i = 0; i < 8; ++i) {
    const common::ComponentEntry& c = set.halftone.components[i];
    // All eight slots are visited whatever the component count says; zero output bits mark an
    // unused one.
    if (c.outputBits == 0) continue;
    const std::string comp = "component " + std::to_string(i) + ": ";
    const dotrune::MethodFacts* facts = dotrune::FactsOfMethodCode(c.methodCode);
    if (facts == nullptr) {
      ck.Add(KEY_PARAMSET, table.subKey, recordOffset,
             where(comp + "method code " + std::to_string(c.methodCode) + " is not known"));
      continue;
    }
    // 16 levels fit 4-bit output but not 2-bit output. A diffusion method also needs at least two
    // levels. This fault does not end the component's check, since its tables can still be
    // examined.
    if (Capacity(c.outputBits) == 0 || c.levels > Capacity(c.outputBits) ||
        (facts->diffusion && c.levels < 2)) {
      ck.Add(KEY_PARAMSET, table.subKey, recordOffset,
             where(comp + std::to_string(c.levels) + " levels do not suit " +
                   std::to_string(c.outputBits) + "-bit output"));
    }
    if (curveEntry != nullptr && curveEntry->data.size() >= 4 &&
        dbwriter::ReadU32(curveEntry->data, 0) == kContainerMagic) {
      Tree& t = tree(*curveEntry);
      if (t.ok) {
        const std::string why = CheckToneCurve(t.root, i, facts->table == Use::kPair);
        if (!why.empty() && ck.reported.insert({KEY_HALFTONE, curves * 16 + i}).second)
          ck.Add(*curveEntry, curveEntry->dataOffset, why);
      }
    } else if (curveEntry != nullptr && curveEntry->data.size() / 512 <= i) {
      // Flat curves take 512 bytes per component in order, so 1536 bytes serve components 0 to 2
      // and component 3 is reported.
      ck.Add(*curveEntry, curveEntry->dataOffset,
             "flat tone curves hold no curve for component " + std::to_string(i));
    }
    const uint32_t id = c.tableId;
    // Having no table is a fault only for methods that require one. In both cases nothing is left
    // to check for this component.
    if (id == 0) {
      if (facts->tableRequired)
        ck.Add(KEY_PARAMSET, table.subKey, recordOffset,
               where(comp + "method " + std::to_string(c.methodCode) + " needs a component table"));
      continue;
    }
    const FileEntry* e = ck.Find(KEY_HALFTONE, id);
    if (e == nullptr) {
      ck.Add(KEY_PARAMSET, table.subKey, recordOffset,
             where(comp + "halftone table " + std::to_string(id) + " is missing"));
      continue;
    }
    const bool isContainer =
        e->data.size() >= 4 && dbwriter::ReadU32(e->data, 0) == kContainerMagic;
    if (!isContainer) {
      // An entry too short to hold the kind gets 0xFFFF, which matches neither accepted value and
      // so is reported as unsuitable.
      const uint16_t flatKind = e->data.size() >= 2 ? dbwriter::ReadU16(e->data, 0) : 0xFFFF;
      // Flat tables exist for two uses: kind 0 for dither and kind 2 for history. Level and pair
      // tables must be containers.
      const bool fits = (facts->table == Use::kDither && flatKind == 0) ||
                        (facts->table == Use::kHistory && flatKind == 2);
      if (!fits && ck.reported.insert({KEY_HALFTONE, id}).second)
        ck.Add(*e, e->dataOffset,
               "flat table of kind " + std::to_string(flatKind) + " does not suit method " +
                   std::to_string(c.methodCode));
      continue;
    }
    Tree& t = tree(*e);
    // Decode has already reported the fault, and an empty root would only add a misleading one.
    if (!t.ok) continue;
    std::string why;
    std::vector<uint32_t> members;
    // The method, not the table's own name, decides which check runs, so a valid table attached to
    // the wrong kind of method fails on its name.
    if (facts->table == Use::kDither) why = CheckDither(t.root);
    if (facts->table == Use::kHistory) why = CheckHistory(t.root);
    if (facts->table == Use::kLevels) why = CheckLevelTable(t.root);
    if (facts->table == Use::kPair) {
      why = CheckPair(t.root, i, &members);
      if (why.empty()) {
        const uint32_t other = members[0] == i ? members[1] : members[0];
        const common::ComponentEntry& o = set.halftone.components[other];
        const dotrune::MethodFacts* otherFacts = dotrune::FactsOfMethodCode(o.methodCode);
        // Both members must agree in depth and level count, and both must use a pair method. An
        // unused partner fails as well: its output bits are 0 while this component's are not.
        if (o.outputBits != c.outputBits || o.levels != c.levels || otherFacts == nullptr ||
            otherFacts->table != Use::kPair) {
          ck.Add(KEY_PARAMSET, table.subKey, recordOffset,
                 where(comp + "its pair member " + std::to_string(other) +
                       " has another depth or method"));
        }
      }
    }
    if (!why.empty() &&
        ck.reported.insert({KEY_HALFTONE, id * 16 + static_cast<uint32_t>(facts->index)}).second)
      ck.Add(*e, e->dataOffset, why);
  }
}

// Checks one parameter set table: first its layout, then each record. A layout fault ends the
// check, because record positions cannot be relied on after it; a bad record is reported and the
// loop goes on.
void CheckModel(Checker& ck, const FileEntry& e, std::map<uint32_t, Tree>& trees) {
  const auto& d = e.data;
  const uint32_t model = (e.subKey & 0xFFFF) - kModelSubKeyBase;
  if (d.size() < 12) {
    ck.Add(e, e.dataOffset, "parameter set table shorter than 12 bytes");
    return;
  }
  common::TableLayout layout;
  const common::TableFault fault = TableLayoutOf(d, &layout);
  const uint32_t word = layout.formatWord;
  const int16_t kind = layout.kind;
  const uint64_t n = layout.count;
  const uint64_t words = layout.recordWords;
  // The unknown kind has to be handled before the next message, which uses kind as an index into
  // the record lengths.
  if (fault == common::TableFault::kUnknownKind) {
    ck.Add(e, e.dataOffset, "format kind " + std::to_string(kind) + " is not 0, 1 or 2");
    return;
  }
  if (fault == common::TableFault::kShortRecords) {
    ck.Add(e, e.dataOffset + 8,
           "record length " + std::to_string(words) + " words is below the " +
               std::to_string(common::kRecordWords[kind]) + " of kind " + std::to_string(kind));
    return;
  }
  if (fault != common::TableFault::kNone) {
    ck.Add(
        e, e.dataOffset + 4,
        std::to_string(n) + " records of " + std::to_string(words) + " words do not fit the table");
    return;
  }
  if (kind == 0 && (word & 0xFFFF0000u) != 0)
    ck.Add(e, e.dataOffset, "format flags above bit 15 are not read in a kind 0 table");
  std::map<uint32_t, size_t> firstOf;
  for (uint32_t i = 0; i < layout.count; ++i) {
    const uint8_t* const record = common::TableRecord(d.data(), layout, i);
    const uint32_t id = common::LoadLE32(record);
    const uint64_t at = e.dataOffset + static_cast<uint64_t>(record - d.data());
    // emplace leaves an existing identifier alone, so the map keeps the first record that used it.
    // For identifiers 5, 7, 5 the third record is reported as a repeat of record 0 and not
    // examined further.
    if (!firstOf.emplace(id, static_cast<size_t>(i)).second) {
      ck.Add(e, at,
             "record " + std::to_string(i) + " has the identifier of record " +
                 std::to_string(firstOf[id]) + " and is never selected");
      continue;
    }
    JobSettings s{};
    // Works backwards from the identifier to settings that would produce it, then selects with
    // those settings. The set checked below is thus obtained by the same lookup a job uses, not by
    // a second reading of the record.
    if (!common::SettingsOfIdentifier(id, kind, &s)) {
      ck.Add(e, at,
             "record " + std::to_string(i) + ": no job computes identifier " + std::to_string(id));
      continue;
    }
    s.modelId = static_cast<int16_t>(model);
    common::ParamSet set;
    if (common::SelectFromTable(d.data(), static_cast<uint32_t>(d.size()), s, &set) !=
        common::kOk) {
      ck.Add(e, at, "record " + std::to_string(i) + " is not selected by its own identifier");
      continue;
    }
    // Marks where this record's problems begin. An index is used because the vector may reallocate
    // while problems are added.
    const size_t before = ck.report.problems.size();
    CheckSet(ck, e, model, static_cast<size_t>(i), set, trees);
    for (size_t p = before; p < ck.report.problems.size(); ++p) {
      // CheckSet files record faults under the table's start offset. Those are moved to the
      // record's own position, while faults at colour or halftone entries keep theirs.
      if (ck.report.problems[p].key == KEY_PARAMSET && ck.report.problems[p].offset == e.dataOffset)
        ck.report.problems[p].offset = at;
    }
  }
}

// Explains which record and tables the given job would use. It writes report lines, not problems,
// so a job without a matching set does not make the database faulty.
void DescribeJob(Checker& ck, const JobSettings& job) {
  const FileEntry* e = ck.Find(KEY_PARAMSET, static_cast<uint32_t>(job.modelId + kModelSubKeyBase));
  auto& lines = ck.report.lines;
  if (e == nullptr) {
    lines.push_back("job: no parameter set table for model " + std::to_string(job.modelId));
    return;
  }
  common::ParamSet set;
  const int16_t kind =
      e->data.size() >= 4 ? common::FormatKindOfWord(dbwriter::ReadU32(e->data, 0)) : -1;
  const uint32_t id = common::SetIdentifierOfKind(kind, job);
  if (common::SelectFromTable(e->data.data(), static_cast<uint32_t>(e->data.size()), job, &set) !=
      common::kOk) {
    lines.push_back("job: model " + std::to_string(job.modelId) + " (kind " + std::to_string(kind) +
                    ") has no parameter set with identifier " + std::to_string(id));
    return;
  }
  common::TableLayout layout;
  (void)TableLayoutOf(e->data, &layout);  // SelectFromTable has checked it
  // The search has no end test. It relies on the successful selection above, which means a record
  // with this identifier is present.
  uint32_t record = 0;
  while (common::LoadLE32(common::TableRecord(e->data.data(), layout, record)) != id) ++record;
  lines.push_back("job: model " + std::to_string(job.modelId) + " kind " + std::to_string(kind) +
                  " record " + std::to_string(record) + " (identifier " + std::to_string(id) + ")");
  const common::ColorSection& c = set.colors;
  // With adjustMode 0 the requested method is ignored and counts as 0. Any value other than 2 or 3
  // leads to the default table.
  const int method = job.adjustMode != 0 ? job.matchingMethod : 0;
  const uint32_t matching = (method == 2   ? c.lutIdMethod2
                             : method == 3 ? c.lutIdMethod3
                                           : c.lutIdDefault) &
                            0xFFFF;
  // rgbOutput 1 gives three channels whatever the set's component count is.
  const uint32_t channels = job.rgbOutput == 1 ? 3 : (set.halftone.componentCount & 0xFF);
  lines.push_back(
      "colour: matching table " + (matching ? std::to_string(matching) : std::string("none")) +
      ", ink table " +
      (channels == 1 ? std::string("none (black only)") : std::to_string(c.inkLutId & 0xFFFF)) +
      ", output channels " + std::to_string(channels) +
      ((c.formatFlags & common::FORMAT_HAS_SEARCH_DATA)
           ? ", search data " + std::to_string(method == 2   ? 1601
                                               : method == 3 ? 1602
                                                             : 1600)
           : std::string()));
  lines.push_back("halftone: tone curves " + std::to_string(set.halftone.halftoneTableId & 0xFFFF) +
                  ", " + cli::Counted(set.halftone.componentCount, "component"));
  for (int i = 0; i < 8; ++i) {
    const common::ComponentEntry& comp = set.halftone.components[i];
    if (comp.outputBits == 0) continue;
    lines.push_back(
        "  component " + std::to_string(i) + ": method " + std::to_string(comp.methodCode) + ", " +
        cli::Counted(comp.outputBits, "bit") + ", " + std::to_string(comp.levels) +
        " levels, table " + (comp.tableId ? std::to_string(comp.tableId) : std::string("none")) +
        (comp.selector ? ", selector " + std::to_string(comp.selector) : std::string()) +
        (comp.flags ? ", flags " + std::to_string(comp.flags) : std::string()));
  }
}

}  // namespace

std::string Problem::Text() const {
  return "key " + std::to_string(key) + " sub-key " + std::to_string(subKey) + " offset " +
         std::to_string(offset) + ": " + what;
}

// Reads the directory, checks each parameter set table with everything it refers to, decodes the
// remaining halftone containers and last describes the job if one is given. entries is local and
// the checker points to it, so the report is returned by value and holds no pointers into it.
CheckReport CheckDatabase(const std::vector<uint8_t>& file, const ContainerScrambler& unscramble,
                          const std::optional<JobSettings>& job) {
  Checker ck;
  ck.unscramble = unscramble;
  std::vector<FileEntry> entries;
  try {
    entries = ReadEntries(file);
  } catch (const std::exception& ex) {
    const std::string text = ex.what();
    const uint64_t offset = text.rfind("offset ", 0) == 0 ? std::stoull(text.substr(7)) : 0;
    const auto colon = text.find(": ");
    ck.Add(0, 0, offset, colon == std::string::npos ? text : text.substr(colon + 2));
    // Without a directory there is nothing to go through, so the report ends with this one problem
    // and the job is not described.
    return ck.report;
  }
  ck.entries = &entries;
  std::map<uint32_t, Tree> trees;
  for (const auto& e : entries) {
    if (e.key != KEY_PARAMSET && e.key != KEY_COLOR && e.key != KEY_HALFTONE)
      ck.Add(e, e.directoryOffset,
             "key " + std::to_string(e.key) + " listed in another key's directory");
    if (e.key == KEY_PARAMSET) {
      // A fault the checks above miss is still a problem of this entry,
      // never the end of the report.
      try {
        CheckModel(ck, e, trees);
      } catch (const std::exception& ex) {
        ck.Add(e, e.dataOffset, std::string("cannot be checked: ") + ex.what());
      }
    }
  }
  // Every container, referenced or not, must load.
  for (const auto& e : entries) {
    // Containers reached through a set are already in trees and are skipped, which keeps their
    // decoding faults from being reported twice. The size test must come before the 32-bit read.
    if (e.key == KEY_HALFTONE && e.data.size() >= 4 &&
        dbwriter::ReadU32(e.data, 0) == kContainerMagic && trees.count(e.subKey & 0xFFFF) == 0) {
      trees.emplace(e.subKey & 0xFFFF, Decode(ck, e));
    }
  }
  if (job) {
    try {
      DescribeJob(ck, *job);
    } catch (const std::exception& ex) {
      // A failure here goes to the descriptive lines, so it does not count as a problem of the
      // database.
      ck.report.lines.push_back(std::string("job: cannot be described: ") + ex.what());
    }
  }
  return ck.report;
}

// Builds job settings from JSON text. Every field is optional: a missing one is 0, apart from
// selectorE, which starts as kSelectorNone.
JobSettings JobFromJson(const std::string& text) {
  const nlohmann::json j = ParseJsonText(text, "job");
  const JsonNode node(j, "job");
  // Has to list each field read below; a new field needs its name in both places.
  node.AllowOnly({"modelId",        "printMode",   "printModeFlag",  "resolutionA",   "resolutionB",
                  "resolutionC",    "resolutionD", "lineWrapEnable", "databaseName",  "adjustMode",
                  "matchingMethod", "inputGamma",  "balanceC",       "balanceM",      "balanceY",
                  "balanceK",       "brightness",  "rgbOutput",      "selectorA",     "selectorB",
                  "selectorC",      "selectorD",   "selectorE",      "maxLinePixels", "lineWrap",
                  "exportMode"});
  JobSettings s;
  // Also supplies the zero that ends databaseName, since the copy at the end writes only the
  // characters. selectorE must be set after this or its default would be lost.
  std::memset(&s, 0, sizeof s);
  s.selectorE = common::kSelectorNone;
  const auto field = [&](const char* key, int16_t* out) {
    // The range covers signed and unsigned 16-bit spellings. 65535 is stored as -1 and 40000 as
    // -25536, so both notations give the same bits.
    if (node.Has(key)) *out = static_cast<int16_t>(node.Get(key).Int(-32768, 65535));
  };
  field("modelId", &s.modelId);
  field("printMode", &s.printMode);
  field("printModeFlag", &s.printModeFlag);
  field("resolutionA", &s.resolutionA);
  field("resolutionB", &s.resolutionB);
  field("resolutionC", &s.resolutionC);
  field("resolutionD", &s.resolutionD);
  field("lineWrapEnable", &s.lineWrapEnable);
  field("adjustMode", &s.adjustMode);
  field("matchingMethod", &s.matchingMethod);
  field("inputGamma", &s.inputGamma);
  field("balanceC", &s.balanceC);
  field("balanceM", &s.balanceM);
  field("balanceY", &s.balanceY);
  field("balanceK", &s.balanceK);
  field("brightness", &s.brightness);
  field("rgbOutput", &s.rgbOutput);
  field("selectorA", &s.selectorA);
  field("selectorB", &s.selectorB);
  field("selectorC", &s.selectorC);
  field("selectorD", &s.selectorD);
  field("selectorE", &s.selectorE);
  field("maxLinePixels", &s.maxLinePixels);
  field("lineWrap", &s.lineWrap);
  field("exportMode", &s.exportMode);
  if (node.Has("databaseName")) {
    const std::string name = node.Get("databaseName").String();
    // One byte must stay free for the closing zero, hence >= and not >. The copy below relies on
    // Fail not returning.
    if (name.size() >= sizeof s.databaseName)
      node.Get("databaseName").Fail("at most 19 characters");
    std::memcpy(s.databaseName, name.data(), name.size());
  }
  return s;
}

}  // namespace paramdb
