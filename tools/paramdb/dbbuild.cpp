// The build verb.
#include "dbbuild.h"

#include <cstring>
#include <filesystem>

#include "bytewriter.h"
#include "cmytablemode.h"
#include "common/dbkeys.h"
#include "common/setidentifier.h"
#include "halftonebuild.h"
#include "halftonegen.h"
#include "inkgen.h"
#include "jsonnode.h"
#include "paramsettable.h"

namespace paramdb {
namespace {

constexpr uint16_t kSearchDataIds[] = {1600, 1601, 1602};

// ---- parameter set tables -------------------------------------------------

uint32_t FormatWordFromJson(const JsonNode& model) {
  // The word comes either whole from "formatWord" or from its parts: the kind in the low bits,
  // noBlackBalance at bit 16, searchData at 17, cmyTableMode at 18 and 19, extra flags from 20 up.
  // Kind 1 with mode 2 gives 1 | 2 << 18 = 0x80001. Mixing the two ways is an error, since one
  // would silently override the other.
  if (model.Has("formatWord")) {
    for (const char* key : {"kind", "noBlackBalance", "searchData", "cmyTableMode", "extraFlags"}) {
      if (model.Has(key)) model.Get(key).Fail("give either \"formatWord\" or the kind and flags");
    }
    return static_cast<uint32_t>(model.Get("formatWord").Int(0, UINT32_MAX));
  }
  const auto kind = static_cast<uint32_t>(model.Get("kind").Int(0, 2));
  uint32_t word = kind;
  if (model.BoolOr("noBlackBalance", false)) word |= 1u << 16;
  if (model.BoolOr("searchData", false)) word |= 1u << 17;
  word |= static_cast<uint32_t>(model.IntOr("cmyTableMode", 0, 0, 3)) << 18;
  // Given in place, not shifted down: bit 20 is written as 0x100000, and a value with any of the
  // low 20 bits set is refused.
  const auto extra = static_cast<uint32_t>(model.IntOr("extraFlags", 0, 0, 0xFFF00000));
  if ((extra & 0x000FFFFFu) != 0) model.Get("extraFlags").Fail("extra flags are bits 20 ... 31");
  word |= extra;
  // This also catches noBlackBalance, searchData or a cmyTableMode above 0 on a kind 0 model.
  if (kind == 0 && (word & 0xFFFF0000u) != 0) {
    model.Fail("a kind 0 table has no format flags above bit 15 (the reader ignores them)");
  }
  return word;
}

uint32_t IdentifierFromJson(const JsonNode& set, int kind) {
  // A set names its identifier as a plain number or describes the job settings it is for, from
  // which SetIdentifierOfKind works it out.
  if (set.OneOf({"identifier", "select"}) == "identifier") {
    return static_cast<uint32_t>(set.Get("identifier").Int(0, UINT32_MAX));
  }
  const JsonNode select = set.Get("select");
  JobSettings s;
  // Fields that the kind does not take, such as selectorC outside kind 2, reach
  // SetIdentifierOfKind as 0.
  std::memset(&s, 0, sizeof s);
  if (kind == 2) {
    select.AllowOnly({"selectorA", "printMode", "printModeFlag", "selectorB", "selectorC",
                      "selectorD", "selectorE"});
    // selectorB has 5 bits here but 8 bits in the other kinds, so the same description can be
    // valid for kind 1 and fail for kind 2.
    s.selectorB = static_cast<int16_t>(select.IntOr("selectorB", 0, 0, 0x1F));
    s.selectorC = static_cast<int16_t>(select.IntOr("selectorC", 0, 0, 3));
    s.selectorD = static_cast<int16_t>(select.IntOr("selectorD", 0, 0, 3));
    s.selectorE = static_cast<int16_t>(select.IntOr("selectorE", 0, 0, 127));
    // The range test above lets 16 ... 126 through; they are refused here, which leaves 127 as the
    // one value beyond 15.
    if (s.selectorE > 15 && s.selectorE != 127)
      select.Get("selectorE").Fail("selectorE is 0 ... 15 or 127");
  } else {
    select.AllowOnly({"selectorA", "printMode", "printModeFlag", "selectorB"});
    s.selectorB = static_cast<int16_t>(select.IntOr("selectorB", 0, 0, 0xFF));
  }
  s.selectorA = static_cast<int16_t>(select.IntOr("selectorA", 0, 0, 0x1F));
  s.printMode = static_cast<int16_t>(select.IntOr("printMode", 0, 0, 0x1FF));
  s.printModeFlag = static_cast<int16_t>(select.IntOr("printModeFlag", 0, 0, 3));
  return common::SetIdentifierOfKind(kind, s);
}

std::array<uint8_t, 4> TagFromJson(const JsonNode& node) {
  // Starts as zeros, so a short string is filled up with them: "AB" gives 'A', 'B', 0, 0. The list
  // form must give exactly four bytes.
  std::array<uint8_t, 4> tag{};
  if (node.IsString()) {
    const std::string text = node.String();
    if (text.size() > 4) node.Fail("a tag has at most 4 characters");
    std::memcpy(tag.data(), text.data(), text.size());
    return tag;
  }
  const auto bytes = node.IntList(0, 255);
  if (bytes.size() != 4) node.Fail("a tag is a string or 4 bytes");
  for (size_t i = 0; i < 4; ++i) tag[i] = static_cast<uint8_t>(bytes[i]);
  return tag;
}

std::string NameFromJson(const JsonNode& node, size_t field) {
  const std::string text = node.String();
  // A text that fills the field exactly is accepted. The length is counted in bytes, so a
  // character outside ASCII takes more than one.
  if (text.size() > field) node.Fail("longer than " + std::to_string(field) + " characters");
  return text;
}

// Turns one set into the record that BuildParamSetTable packs. Parts left out keep the record's
// initial values, while a key missing inside a part that is given takes the default written here.
dbwriter::ParamSetRecord RecordFromJson(const JsonNode& set, int kind) {
  set.AllowOnly({"identifier", "select", "color", "halftone"});
  dbwriter::ParamSetRecord r;
  r.identifier = IdentifierFromJson(set, kind);
  // Table ids are limited to 16 signed bits in kind 2 and to 32 in kinds 0 and 1.
  const int64_t lo = kind == 2 ? -32768 : INT32_MIN;
  const int64_t hi = kind == 2 ? 32767 : INT32_MAX;
  if (set.Has("color")) {
    const JsonNode color = set.Get("color");
    color.AllowOnly({"lutIdDefault", "lutIdMethod2", "lutIdMethod3", "inkLutId", "profileName1",
                     "profileName2", "searchWordA", "searchWordB", "profileTag"});
    r.lutIdDefault = static_cast<int32_t>(color.IntOr("lutIdDefault", 0, lo, hi));
    r.lutIdMethod2 = static_cast<int32_t>(color.IntOr("lutIdMethod2", 0, lo, hi));
    // In kind 0 an omitted lutIdMethod3 follows lutIdDefault; in the other kinds it is 0. Giving
    // it in kind 0 is allowed only with that same value, so lutIdDefault must be read first.
    r.lutIdMethod3 =
        static_cast<int32_t>(color.IntOr("lutIdMethod3", kind == 0 ? r.lutIdDefault : 0, lo, hi));
    if (kind == 0 && r.lutIdMethod3 != r.lutIdDefault) {
      color.Get("lutIdMethod3").Fail("a kind 0 set uses lutIdDefault for method 3");
    }
    r.inkLutId = static_cast<int32_t>(color.IntOr("inkLutId", 0, lo, hi));
    if (color.Has("profileName1")) r.profileName1 = NameFromJson(color.Get("profileName1"), 24);
    if (color.Has("profileName2")) r.profileName2 = NameFromJson(color.Get("profileName2"), 24);
    r.searchWordA = static_cast<uint32_t>(color.IntOr("searchWordA", 0, 0, UINT32_MAX));
    r.searchWordB = static_cast<uint32_t>(color.IntOr("searchWordB", 0, 0, UINT32_MAX));
    if (color.Has("profileTag")) r.profileTag = TagFromJson(color.Get("profileTag"));
  }
  if (set.Has("halftone")) {
    const JsonNode halftone = set.Get("halftone");
    halftone.AllowOnly({"tableId", "components"});
    r.halftoneTableId = static_cast<int32_t>(halftone.IntOr("tableId", 0, lo, hi));
    if (halftone.Has("components")) {
      const auto components = halftone.Get("components").Elements();
      if (components.size() > 8) halftone.Get("components").Fail("at most 8 components");
      // The position in the list is the component's number. Components past the end of the list
      // are left as they were.
      for (size_t i = 0; i < components.size(); ++i) {
        const JsonNode& c = components[i];
        c.AllowOnly({"flags", "levels", "outputBits", "tableId", "method", "selector"});
        auto& tableContent = r.components[i];
        tableContent.flags = static_cast<uint32_t>(c.IntOr("flags", 0, 0, 7));
        // Kind 0 allows narrower values: levels up to 31 instead of 65535, and below it outputBits
        // up to 7 instead of 255.
        tableContent.levels =
            static_cast<uint32_t>(c.IntOr("levels", 0, 0, kind == 0 ? 0x1F : 0xFFFF));
        tableContent.outputBits =
            static_cast<uint32_t>(c.IntOr("outputBits", 0, 0, kind == 0 ? 7 : 0xFF));
        tableContent.tableId = static_cast<uint32_t>(c.IntOr("tableId", 0, 0, 0xFFF));
        tableContent.methodCode = static_cast<uint32_t>(c.IntOr("method", 0, 0, 0x1FF));
        tableContent.selector = static_cast<uint32_t>(c.IntOr("selector", 0, 0, 0xF));
      }
    }
  }
  return r;
}

std::vector<uint8_t> ParamSetTableFromJson(const JsonNode& model) {
  // The word is made first because the kind is taken back out of it, even when the description
  // gave "formatWord" instead of "kind". That kind then decides the value ranges of the records
  // and their least length.
  const uint32_t word = FormatWordFromJson(model);
  const int kind = dbwriter::FormatKind(word);
  // Needed for a given "formatWord", whose kind has not been checked yet; kind also indexes
  // kRecordWordsOfKind below.
  if (kind < 0 || kind > 2) model.Fail("format kind " + std::to_string(kind) + " is not 0, 1 or 2");
  // 0, also the default, skips the length test and is passed on as it is; a length above the
  // kind's minimum is accepted.
  const auto words = static_cast<uint32_t>(model.IntOr("recordWords", 0, 0, 1 << 16));
  if (words != 0 && words < dbwriter::kRecordWordsOfKind[kind]) {
    model.Get("recordWords")
        .Fail("a kind " + std::to_string(kind) + " record needs " +
              std::to_string(dbwriter::kRecordWordsOfKind[kind]) + " words");
  }
  std::vector<dbwriter::ParamSetRecord> records;
  for (const auto& set : model.Get("sets").Elements()) records.push_back(RecordFromJson(set, kind));
  return dbwriter::BuildParamSetTable(word, records, words);
}

// ---- colour tables --------------------------------------------------------

std::vector<uint8_t> LevelsFromJson(const JsonNode& node) {
  // An empty list passes these tests, and ColorTableFromJson treats it like levels that were not
  // given. A list of one value cannot pass, since it would have to be both 0 and 255.
  const auto values = node.IntList(0, 255);
  if (values.size() > 64) node.Fail("at most 64 grid levels");
  for (size_t i = 1; i < values.size(); ++i) {
    // Strictly rising also rules out a level given twice.
    if (values[i] <= values[i - 1]) node.Fail("grid levels must rise strictly");
  }
  if (!values.empty() && (values.front() != 0 || values.back() != 255)) {
    node.Fail("grid levels run from 0 to 255");
  }
  return std::vector<uint8_t>(values.begin(), values.end());
}

// The tone curves of a balanced ink table, by ink channel: a list of curves
// in the halftone tone curve form, "component" naming the channel (default:
// the position); channels without one are linear.
std::vector<ToneCurve> InkToneCurves(const JsonNode& node, uint32_t inks) {
  std::vector<ToneCurve> curves;
  if (!node.Has("toneCurves")) return curves;
  std::vector<bool> given;
  const auto list = node.Get("toneCurves").Elements();
  for (size_t k = 0; k < list.size(); ++k) {
    const auto channel =
        static_cast<size_t>(list[k].IntOr("component", static_cast<int64_t>(k), 0, inks - 1));
    // The vector grows only as far as the highest channel named, and gaps are filled with linear
    // curves. If the first entry names component 3 and the second names none, the size becomes 4,
    // channel 1 gets the second curve, and channels 0 and 2 stay linear.
    if (channel >= curves.size()) {
      curves.resize(channel + 1, GammaCurve(1.0));
      given.resize(channel + 1, false);
    }
    // Kept apart from the curves because a filled-in linear curve looks the same as one that was
    // given.
    if (given[channel]) list[k].Fail("a second curve for ink " + std::to_string(channel));
    given[channel] = true;
    curves[channel] = ToneCurveFromJson(list[k]);
  }
  return curves;
}

// Makes the grid values of a generated table in one of four ways: a built-in ink model, an ink
// table from a profile, the identity, or matching between two profiles. Options that the chosen
// way does not use are mostly refused before any work starts, so that a misplaced key does not
// pass unnoticed.
PlanarGrid GridFromGenerator(const JsonNode& node, const std::vector<uint8_t>& levels,
                             const std::string& baseDir) {
  node.AllowOnly({"model", "inks", "toneCurves", "cmyTable", "profile", "intent", "identity",
                  "sourceProfile", "targetProfile", "totalInk", "apartPairs", "stacked", "reversed",
                  "dotPairs", "lightPeakAtBlack"});
  const auto resolve = [&](const JsonNode& path) {
    std::filesystem::path p(path.String());
    // A relative path is taken from baseDir; an absolute one, or any path when baseDir is empty,
    // is used as written.
    return (p.is_absolute() || baseDir.empty() ? p : std::filesystem::path(baseDir) / p).string();
  };
  const auto intent = static_cast<uint32_t>(node.IntOr("intent", 0, 0, 3));
  const std::string form = node.OneOf({"model", "profile", "identity", "sourceProfile"});
  const bool balanced =
      form == "model" && node.Get("model").IsString() && node.Get("model").String() == "balanced";
  if (node.Has("cmyTable") && !balanced)
    node.Get("cmyTable").Fail("only the balanced model takes it");
  if (node.Has("toneCurves") && !balanced && form != "profile")
    node.Get("toneCurves").Fail("only the balanced model and profile tables take it");
  if (node.Has("totalInk") && !balanced && form != "profile")
    node.Get("totalInk").Fail("only the balanced model and profile tables take it");
  for (const char* key : {"apartPairs", "stacked", "reversed", "dotPairs", "lightPeakAtBlack"}) {
    if (node.Has(key) && !balanced) node.Get(key).Fail("only the balanced model takes it");
  }
  try {
    if (form == "model") {
      const std::string model = node.Get("model").String();
      // The balanced model works from 3 inks up, the other from 4.
      const auto inks = static_cast<uint32_t>(node.Get("inks").Int(model == "balanced" ? 3 : 4, 7));
      if (model == "balanced") {
        // An omitted key means "linear". WithCmyTableModes relies on the same default when it
        // picks a model's cmyTableMode, so changing it here alone would pair tables with the wrong
        // cmy table.
        const std::string cmy = node.StringOr("cmyTable", "linear");
        if (cmy != "linear" && cmy != "default")
          node.Get("cmyTable").Fail("the cmy table is \"linear\" or \"default\"");
        // The placement masks have one bit per ink: stacked inks 0 and 2 give 1 | 4 = 5. "stacked"
        // has to be read first and "reversed" second, because the later lists are tested against
        // the masks filled before them.
        DotPlacement placement;
        if (node.Has("stacked")) {
          for (const int64_t c : node.Get("stacked").IntList(0, 7))
            placement.stacked |= 1u << static_cast<uint32_t>(c);
        }
        if (node.Has("reversed")) {
          for (const int64_t c : node.Get("reversed").IntList(0, 7)) {
            // With stacked inks 0 and 2 the mask is 5; ink 1 gives 5 >> 1 & 1 = 0 and is refused.
            if ((placement.stacked >> c & 1) == 0)
              node.Get("reversed").Fail("reversed inks are among the stacked ones");
            placement.reversed |= 1u << static_cast<uint32_t>(c);
          }
        }
        if (node.Has("dotPairs")) {
          for (const int64_t c : node.Get("dotPairs").IntList(0, 7)) {
            // Such an ink needs its stacked bit set and its reversed bit clear, so an ink cannot
            // be in both "reversed" and "dotPairs".
            if ((placement.stacked >> c & 1) == 0 || (placement.reversed >> c & 1) != 0)
              node.Get("dotPairs").Fail("inks printing dot pairs are stacked ones, not reversed");
            placement.pairs |= 1u << static_cast<uint32_t>(c);
          }
        }
        if (node.Has("apartPairs")) {
          for (const JsonNode& pair : node.Get("apartPairs").Elements()) {
            const std::vector<int64_t> inksOfPair = pair.IntList(0, 7);
            // IntList checks the range of the numbers but not how many there are, and both entries
            // are read below.
            if (inksOfPair.size() != 2) pair.Fail("a pair kept apart names two inks");
            placement.apart.push_back(
                {static_cast<uint32_t>(inksOfPair[0]), static_cast<uint32_t>(inksOfPair[1])});
          }
        }
        return BalancedInkGrid(inks, levels, InkToneCurves(node, inks), cmy == "default",
                               node.NumberOr("totalInk", 300), placement,
                               node.NumberOr("lightPeakAtBlack", kLightInkPeak));
      }
      if (model != "analytic")
        node.Get("model").Fail("the built-in models are \"analytic\" and \"balanced\"");
      return AnalyticInkGrid(inks, levels);
    }
    if (form == "profile") {
      const auto inks = static_cast<uint32_t>(node.Get("inks").Int(4, 7));
      return ProfileInkGrid(resolve(node.Get("profile")), inks, levels, intent,
                            InkToneCurves(node, inks), node.NumberOr("totalInk", 300));
    }
    if (form == "identity") return IdentityMatchingGrid(levels);
    return ProfileMatchingGrid(resolve(node.Get("sourceProfile")),
                               resolve(node.Get("targetProfile")), levels, intent);
  } catch (const DescriptionError&) {
    // These errors already name their place in the description and go on unchanged. Other
    // exceptions, for example from reading a profile, are turned into an error at the generator
    // node below.
    throw;
  } catch (const std::exception& e) {
    node.Fail(e.what());
  }
}

// Builds one colour table: an optional header with the grid levels, then the grid values channel
// by channel. The header form follows from the levels unless it is given, and a form that cannot
// hold the given levels is refused.
std::vector<uint8_t> ColorTableFromJson(const JsonNode& table, const std::string& baseDir) {
  table.AllowOnly({"id", "header", "levels", "levelLists", "levelListSpare", "gridPoints",
                   "channels", "generate"});
  std::string header = table.StringOr("header", "");
  std::vector<uint8_t> levels;
  std::vector<std::vector<uint8_t>> lists;
  if (table.Has("levels")) levels = LevelsFromJson(table.Get("levels"));
  if (table.Has("levelLists")) {
    for (const auto& list : table.Get("levelLists").Elements())
      lists.push_back(LevelsFromJson(list));
    if (lists.empty()) table.Get("levelLists").Fail("needs at least one list");
    for (const auto& list : lists) {
      // A form 2 header stores a single length for all its lists, so they must agree.
      if (list.size() != lists[0].size()) table.Get("levelLists").Fail("lists differ in length");
    }
    // The number of lists is written as one byte.
    if (lists.size() > 255) table.Get("levelLists").Fail("at most 255 lists");
  }
  if (table.Has("gridPoints")) {
    if (table.Has("levels") || table.Has("levelLists"))
      table.Get("gridPoints").Fail("give levels or gridPoints");
    // A short way to ask for the default levels with n points per axis; it goes through the same
    // header choice as a written list.
    levels = DefaultGridLevels(static_cast<uint32_t>(table.Get("gridPoints").Int(2, 64)));
  }
  if (header.empty()) {
    // Level lists call for form 2; no levels, or exactly the 17 default ones, need no header;
    // anything else is written as form 1. So gridPoints 17 gives "none" and gridPoints 9 gives
    // "form1".
    header = !lists.empty()                                        ? "form2"
             : (levels.empty() || levels == DefaultGridLevels(17)) ? "none"
                                                                   : "form1";
  }
  if (header != "none" && header != "form0" && header != "form1" && header != "form2") {
    table.Get("header").Fail("header is \"none\", \"form0\", \"form1\" or \"form2\"");
  }
  if (header == "form2" && lists.empty()) table.Fail("a form 2 header needs levelLists");
  if (header != "form2" && !lists.empty())
    table.Get("levelLists").Fail("level lists need header form 2");
  // These two forms write no levels into the table, so other levels would be lost.
  if ((header == "none" || header == "form0") && !levels.empty() &&
      levels != DefaultGridLevels(17)) {
    table.Fail("a table without a level list uses the 17 default levels");
  }
  // With form 2 the grid is worked out on the first list; the further lists have the same length,
  // so the number of grid points fits them too.
  std::vector<uint8_t> gridLevels = header == "form2" ? lists[0] : levels;
  if (gridLevels.empty()) gridLevels = DefaultGridLevels(17);
  // Three axes: 17 levels give 17^3 = 4913 values per channel, 9 levels give 729.
  const size_t points = gridLevels.size() * gridLevels.size() * gridLevels.size();

  PlanarGrid grid;
  if (table.OneOf({"channels", "generate"}) == "generate") {
    grid = GridFromGenerator(table.Get("generate"), gridLevels, baseDir);
  } else {
    for (const auto& channel : table.Get("channels").Elements()) {
      const auto values = channel.IntList(0, 255);
      if (values.size() != points)
        channel.Fail("a channel has " + std::to_string(values.size()) + " grid values; " +
                     std::to_string(gridLevels.size()) + " levels per axis need " +
                     std::to_string(points) + " (" + std::to_string(gridLevels.size()) + "^3)");
      // The values were checked to be 0 ... 255, so narrowing them to bytes loses nothing.
      grid.emplace_back(values.begin(), values.end());
    }
    if (grid.empty() || grid.size() > 16) table.Get("channels").Fail("1 ... 16 channels");
  }

  dbwriter::ByteWriter out;
  // With "none" the table begins directly with the first channel's values.
  if (header != "none") {
    for (const uint8_t b : {0xFF, 0x00, 0xFF, 0x00}) out.U8(b);
  }
  if (header == "form0") out.U8(0);
  // Form byte, number of levels, then the levels. With 9 levels and 4 channels the whole table
  // takes 4 + 2 + 9 + 4 * 729 = 2931 bytes.
  if (header == "form1") {
    out.U8(1);
    out.U8(static_cast<uint8_t>(levels.size()));
    out.Bytes(levels.data(), levels.size());
  }
  // Form byte, levels per list, a spare byte, number of lists, then the lists one after another.
  // The spare byte comes from the description and is 0 if left out.
  if (header == "form2") {
    out.U8(2);
    out.U8(static_cast<uint8_t>(lists[0].size()));
    out.U8(static_cast<uint8_t>(table.IntOr("levelListSpare", 0, 0, 255)));
    out.U8(static_cast<uint8_t>(lists.size()));
    for (const auto& list : lists) out.Bytes(list.data(), list.size());
  }
  // Planar order: one channel's whole grid is written before the next one starts.
  for (const auto& channel : grid) out.Bytes(channel);
  return out.Take();
}

std::vector<uint8_t> SearchDataFromJson(const JsonNode& node) {
  node.AllowOnly({"head", "recordLength", "names", "searchWords", "tag"});
  dbwriter::ByteWriter out;
  out.U16(static_cast<uint16_t>(node.IntOr("head", 0, 0, 0xFFFF)));
  // The default 84 is the size of what follows this word: three names of 24 bytes, two words of 4
  // and a tag of 4. A given length is written as it stands and does not change the layout.
  out.U16(static_cast<uint16_t>(node.IntOr("recordLength", 84, 0, 0xFFFF)));
  const auto names = node.Get("names").Elements();
  if (names.size() != 3) node.Get("names").Fail("search data has three names");
  // Each name takes 24 bytes whatever its length, which keeps the words and the tag at fixed
  // places.
  for (const auto& name : names) out.Text(NameFromJson(name, 24), 24);
  const auto words = node.Get("searchWords").IntList(0, UINT32_MAX);
  if (words.size() != 2) node.Get("searchWords").Fail("search data has two words");
  out.U32(static_cast<uint32_t>(words[0]));
  out.U32(static_cast<uint32_t>(words[1]));
  const auto tag = TagFromJson(node.Get("tag"));
  out.Bytes(tag.data(), 4);
  return out.Take();
}

}  // namespace

// Lower-case digits, high half first: the byte 0x0F becomes "0f". FromHex reads the result back to
// the same bytes.
std::string ToHex(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

// Takes digits of either case and nothing else, so a space or a "0x" prefix throws. Empty text
// gives no bytes.
std::vector<uint8_t> FromHex(const std::string& text) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Tested first because the loop reads two characters at a time.
  if (text.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits");
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]);
    const int lo = digit(text[i + 1]);
    // The position reported is that of the pair's first digit: for "124g" it is 2, though the
    // wrong character is at 3.
    if (hi < 0 || lo < 0) throw std::invalid_argument("not a hex digit at " + std::to_string(i));
    bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return bytes;
}

// Goes through models, colour tables and halftone tables in turn, makes the bytes of each entry
// and adds them under the section's key and a sub-key. Each section may be missing. "baseDir" is
// where relative profile paths start, and "scramble" is handed on to the halftone entries.
dbwriter::DatabaseWriter BuildDatabase(const nlohmann::json& description,
                                       const std::string& baseDir,
                                       const ContainerScrambler& scramble) {
  // Has to run before the tables are built, so that FormatWordFromJson sees the modes filled in.
  // The caller's description is not changed.
  const nlohmann::json resolved = WithCmyTableModes(description);
  const JsonNode root(resolved, "description");
  // "limits" is accepted as a key but not read in this function.
  root.AllowOnly({"models", "colorTables", "halftoneTables", "limits"});
  dbwriter::DatabaseWriter db;
  // FromHex knows nothing of the description, so its error is reported again here with the node's
  // place.
  const auto raw = [](const JsonNode& node) {
    try {
      return FromHex(node.String());
    } catch (const std::invalid_argument& e) {
      node.Fail(e.what());
    }
  };
  // Compares with the sub-keys seen so far in the section and then records this one, so it must be
  // called once per entry.
  const auto checkUnique = [](std::vector<int64_t>& seen, const JsonNode& id, int64_t value) {
    for (const int64_t v : seen) {
      if (v == value) id.Fail("sub-key " + std::to_string(value) + " appears twice");
    }
    seen.push_back(value);
  };
  std::vector<int64_t> seen;
  if (root.Has("models")) {
    for (const auto& model : root.Get("models").Elements()) {
      model.AllowOnly({"model", "formatWord", "kind", "noBlackBalance", "searchData",
                       "cmyTableMode", "extraFlags", "recordWords", "sets", "raw"});
      const int64_t id = model.Get("model").Int(-1000, 64535);
      // The check uses the sum that is stored as sub-key, so the number in an error text is the
      // model's id plus kModelSubKeyBase.
      checkUnique(seen, model.Get("model"), id + common::kModelSubKeyBase);
      db.Add(common::KEY_PARAMSET, static_cast<uint32_t>(id + common::kModelSubKeyBase),
             model.Has("raw") ? raw(model.Get("raw")) : ParamSetTableFromJson(model));
    }
  }
  // Sub-keys need to differ only within one key: a colour table and a halftone table may have the
  // same id, so the list starts afresh for each section.
  seen.clear();
  if (root.Has("colorTables")) {
    for (const auto& table : root.Get("colorTables").Elements()) {
      const int64_t id = table.Get("id").Int(0, 0xFFFF);
      checkUnique(seen, table.Get("id"), id);
      std::vector<uint8_t> bytes;
      if (table.Has("raw")) {
        // A raw table may carry nothing but its id, as other keys would have no effect on the
        // bytes.
        table.AllowOnly({"id", "raw"});
        bytes = raw(table.Get("raw"));
      } else if (table.Has("searchData")) {
        table.AllowOnly({"id", "searchData"});
        bool known = false;
        // Search data is stored under the same key as the colour tables and told apart by its id,
        // so other ids are refused.
        for (const uint16_t s : kSearchDataIds) known = known || s == id;
        if (!known) table.Get("id").Fail("search data has id 1600, 1601 or 1602");
        bytes = SearchDataFromJson(table.Get("searchData"));
      } else {
        bytes = ColorTableFromJson(table, baseDir);
      }
      db.Add(common::KEY_COLOR, static_cast<uint32_t>(id), std::move(bytes));
    }
  }
  seen.clear();
  if (root.Has("halftoneTables")) {
    for (const auto& table : root.Get("halftoneTables").Elements()) {
      const int64_t id = table.Get("id").Int(0, 0xFFFF);
      checkUnique(seen, table.Get("id"), id);
      table.AllowOnly({"id", "container", "toneCurves", "ditherMatrix", "historyDiffusion",
                       "levelDiffusion", "pairDiffusion", "flatToneCurves", "flatDitherMatrix",
                       "flatDiffusionSet", "raw"});
      // Raw bytes are stored exactly as given and do not pass through the scrambler here; a
      // described table gets it through BuildHalftoneEntry.
      db.Add(common::KEY_HALFTONE, static_cast<uint32_t>(id),
             table.Has("raw") ? raw(table.Get("raw")) : BuildHalftoneEntry(table, scramble));
    }
  }
  return db;
}

}  // namespace paramdb
