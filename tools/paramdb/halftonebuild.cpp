// Halftone table entries from their JSON description.
#include "halftonebuild.h"

#include <algorithm>
#include <array>
#include <string>

#include "bytewriter.h"
#include "halftonegen.h"
#include "inkgen.h"

namespace paramdb {
namespace {

using Item = ContainerItem;

// The name goes in as the first item, the place where ContainerToJson looks for it. The other
// items arrive by value, so they can be moved on instead of copied.
Container Named(const std::string& name, std::vector<Item> rest) {
  Container c;
  c.items.push_back(Item::Name(name));
  for (auto& item : rest) c.items.push_back(std::move(item));
  return c;
}

// Array items are filled from vectors, while a curve is a fixed array of 256.
template <size_t N>
std::vector<int64_t> Widen(const std::array<int64_t, N>& v) {
  return std::vector<int64_t>(v.begin(), v.end());
}

// ---- tone curves ----------------------------------------------------------

}  // namespace

// Gives the 256 entries of one curve from one of four forms. "component" is let through here but
// read by ToneCurveSet, since the number belongs to the curve's place in the set and not to its
// shape.
std::array<int64_t, 256> ToneCurveFromJson(const JsonNode& node) {
  node.AllowOnly({"component", "gamma", "maximum", "points", "values", "grayBalance", "stacked"});
  if (node.Has("stacked") && !node.Has("grayBalance"))
    node.Get("stacked").Fail("only a gray-balanced curve takes it");
  const std::string form = node.OneOf({"gamma", "points", "values", "grayBalance"});
  try {
    if (form == "grayBalance") {
      const std::string ink = node.Get("grayBalance").String();
      // A name other than the three inks becomes 3, which the next line turns down: "black" fails
      // here and does not reach GrayBalanceCurve.
      const uint32_t channel = ink == "cyan" ? 0 : ink == "magenta" ? 1 : ink == "yellow" ? 2 : 3;
      if (channel > 2) node.Get("grayBalance").Fail("gray balance is for cyan, magenta or yellow");
      // Stacked: cyan, magenta and yellow share one dither matrix, so their
      // dots lie on each other and the balance is for that placement.
      return GrayBalanceCurve(channel, node.BoolOr("stacked", false));
    }
    if (form == "gamma") return GammaCurve(node.Get("gamma").Number(), node.NumberOr("maximum", 1));
    if (form == "points") {
      std::vector<std::pair<double, double>> points;
      for (const auto& p : node.Get("points").Elements()) {
        if (p.Size() != 2) p.Fail("a curve point is [input, ink amount]");
        points.emplace_back(p.At(0).Number(), p.At(1).Number());
      }
      return CurveFromPoints(points);
    }
  } catch (const std::invalid_argument& e) {
    // An exception from a curve generator knows nothing of the description, so its text is
    // reported again at the node that asked for the curve.
    node.Fail(e.what());
  }
  // Only the "values" form gets this far; the other three have returned or failed inside the try
  // block.
  const JsonNode values = node.Get("values");
  if (values.Size() != 256) values.Fail("a curve has 256 values");
  std::array<int64_t, 256> curve{};
  // The range takes in both readings of a 16-bit word. In a flat set -1 and 65535 are written as
  // the same word, 0xFFFF.
  for (size_t i = 0; i < 256; ++i) curve[i] = values.At(i).Int(-32768, 65535);
  return curve;
}

namespace {

// Has two ways to give its result. For the container form the returned set is complete; for the
// flat form the bytes are in *flatBytes and the returned set holds no curves, so the caller must
// look at *flat first.
Container ToneCurveSet(const JsonNode& node, bool* flat, std::vector<uint8_t>* flatBytes) {
  node.AllowOnly({"form", "scrambled", "curves"});
  const std::string form = node.StringOr("form", "container");
  if (form != "container" && form != "flat")
    node.Get("form").Fail("form is \"container\" or \"flat\"");
  const auto curves = node.Get("curves").Elements();
  if (curves.empty()) node.Get("curves").Fail("needs at least one curve");
  *flat = form == "flat";
  // The number of curves comes before the curves, so it is taken from the list and not counted
  // while building.
  Container set = Named("HTTCS000", {Item::Int(static_cast<uint32_t>(curves.size()))});
  dbwriter::ByteWriter bytes;
  for (size_t k = 0; k < curves.size(); ++k) {
    const auto curve = ToneCurveFromJson(curves[k]);
    if (*flat) {
      // A flat set stores nothing but the curves' words, so a curve's position is its only
      // identity: curve k starts at word 256 * k. A "component" could not be kept and is refused
      // instead of dropped.
      if (curves[k].Has("component"))
        curves[k].Get("component").Fail("flat curves are in component order");
      for (const int64_t v : curve) bytes.U16(static_cast<uint16_t>(v));
      continue;
    }
    // Without a "component" the position in the list counts, so the third curve gets 2. The limits
    // 0 to 255 apply to a number given in the description.
    const auto component =
        static_cast<uint32_t>(curves[k].IntOr("component", static_cast<int64_t>(k), 0, 255));
    set.items.push_back(
        Item::Nested(Named("HTTRC000", {Item::Int(component), Item::Int(0), Item::Int(0),
                                        Item::Int(4080), Item::Array(2, true, Widen(curve))})));
  }
  if (*flat) *flatBytes = bytes.Take();
  set.scrambled = node.BoolOr("scrambled", false);
  return set;
}

// ---- matrices and noise ---------------------------------------------------

std::vector<uint32_t> RanksFromJson(const JsonNode& node, uint32_t width, uint32_t height,
                                    const std::string& generator) {
  // A missing seed is 1 and not drawn anew, so the noise generators get the same input at every
  // build. The Bayer matrix makes no use of it.
  const auto seed = static_cast<uint32_t>(node.IntOr("seed", 1, 0, UINT32_MAX));
  try {
    if (generator == "bayer") {
      // BayerRanks takes a single side length, so a differing height would be lost without this
      // test.
      if (width != height) node.Fail("a Bayer matrix is square");
      return BayerRanks(width);
    }
    if (generator == "blueNoise")
      return BlueNoiseRanks(width, height, seed, node.NumberOr("sigma", 1.5));
    if (generator == "whiteNoise") return WhiteNoiseRanks(width, height, seed);
  } catch (const std::invalid_argument& e) {
    node.Fail(e.what());
  }
  // Reached only with an unknown generator name, since each known one has returned or failed
  // above. The function has no value to return after this, so it relies on Fail not coming back.
  node.Get("generate").Fail("generate is \"bayer\", \"blueNoise\" or \"whiteNoise\"");
}

// A tile of noise. NoiseFromJson checks a listed tile to have exactly width * height values, and
// asks for ranks of the same size for a generated one.
struct Noise {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<int64_t> values;
};

// The limits lo and hi are those of the stored element and must suit the elementSize later given
// to NoiseContainer: -32768 to 32767 with two bytes, -128 to 127 with one.
Noise NoiseFromJson(const JsonNode& node, int64_t lo, int64_t hi) {
  node.AllowOnly({"width", "height", "generate", "seed", "sigma", "amplitude", "values"});
  Noise noise;
  noise.width = static_cast<uint32_t>(node.Get("width").Int(1, 4096));
  noise.height = static_cast<uint32_t>(node.Get("height").Int(1, 4096));
  // Each side is at most 4096, so the product is at most 16777216 and cannot overflow 32 bits. A
  // tile of 256 x 256 just fits, and so does one of 4096 x 16.
  if (noise.width * noise.height > 65536) node.Fail("a noise tile holds at most 65536 values");
  if (node.OneOf({"generate", "values"}) == "values") {
    noise.values = node.Get("values").IntList(lo, hi);
    // The factor is widened first so that the product has the type of size().
    if (noise.values.size() != size_t{noise.width} * noise.height) {
      node.Get("values").Fail("needs width x height values");
    }
    return noise;
  }
  // The amplitude is held to the upper limit of the element: at most 127 for one-byte noise, 32767
  // for two-byte noise.
  const auto amplitude = static_cast<int32_t>(node.Get("amplitude").Int(0, hi));
  noise.values = NoiseFromRanks(
      RanksFromJson(node, noise.width, noise.height, node.Get("generate").String()), amplitude);
  return noise;
}

// The values are stored as signed elements, so elementSize has to be wide enough for the range the
// noise was read with.
Container NoiseContainer(const Noise& noise, uint32_t elementSize) {
  return Named("HTNOISE000", {Item::Int(noise.width), Item::Int(noise.height), Item::Int(0),
                              Item::Array(elementSize, true, noise.values)});
}

// Gives width * height thresholds. A listed matrix is taken as it stands; transpose, shift and
// reverse are applied to generated ranks only, in that order, before the ranks become thresholds.
std::vector<int64_t> MatrixFromJson(const JsonNode& node, uint32_t width, uint32_t height) {
  if (node.OneOf({"generate", "values"}) == "values") {
    auto values = node.Get("values").IntList(0, 4095);
    if (values.size() != size_t{width} * height)
      node.Get("values").Fail("needs width x height values");
    return values;
  }
  std::vector<uint32_t> ranks = RanksFromJson(node, width, height, node.Get("generate").String());
  // One generated matrix turned (transposed, then shifted on the torus) for
  // each ink, so that the inks' dots keep a designed distance from each other.
  if (node.BoolOr("transpose", false)) {
    // The loop below uses width as the row length of both the source and the result, which holds
    // only when the sides are equal.
    if (width != height) node.Get("transpose").Fail("only a square matrix is transposed");
    std::vector<uint32_t> t(ranks.size());
    // Row and column change places: the rank at column 2 of row 1 goes to column 1 of row 2.
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) t[size_t{x} * width + y] = ranks[size_t{y} * width + x];
    ranks = t;
  }
  if (node.Has("shift")) {
    // The shift works on the transposed matrix if both are asked for; the other order would give a
    // different matrix for the same numbers.
    const std::vector<int64_t> shift = node.Get("shift").IntList(0, 255);
    if (shift.size() != 2) node.Get("shift").Fail("the shift is [columns, rows]");
    std::vector<uint32_t> moved(ranks.size());
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        // Each cell fetches its rank from further right and further down, so the pattern moves
        // left and up. With width 8 and a shift of 3 columns, column 0 takes column 3 and column 6
        // takes (6 + 3) % 8 = 1. The remainder also lets a shift be larger than the matrix.
        const size_t from = size_t{(y + static_cast<uint32_t>(shift[1])) % height} * width +
                            (x + static_cast<uint32_t>(shift[0])) % width;
        moved[size_t{y} * width + x] = ranks[from];
      }
    }
    ranks = moved;
  }
  // The ranks from the other end: an ink on the reversed matrix fills first
  // the pixels that an ink on the matrix itself reaches last.
  if (node.BoolOr("reverse", false)) {
    // With 64 cells rank 0 becomes 63 and rank 63 becomes 0. Each rank still occurs as often as
    // before, so only the order of filling changes.
    for (uint32_t& r : ranks) r = static_cast<uint32_t>(ranks.size()) - 1 - r;
  }
  return ThresholdsFromRanks(ranks);
}

// Entries from 2048 up are stored 16 higher when bit 31 of the encoding says
// so (the flat form always does).
std::vector<int64_t> Encode2048(std::vector<int64_t> values) {
  // 2047 stays, 2048 becomes 2064 and 4095 becomes 4111, so no input from 0 to 4095 is stored as
  // 2048 to 2063. The step must be applied once only: a second pass would raise the upper entries
  // by another 16.
  for (auto& v : values) v = v >= 2048 ? v + 16 : v;
  return values;
}

// ---- small typed pieces ---------------------------------------------------

// 256 (or `count`) values: one number for all, or a list.
std::vector<int64_t> TableFromJson(const JsonNode& node, size_t count, int64_t lo, int64_t hi) {
  // A string takes the same path as a number and is left to Int to read. The limits hold for the
  // single value as they do for each entry of a list.
  if (node.IsNumber() || node.IsString()) return std::vector<int64_t>(count, node.Int(lo, hi));
  auto values = node.IntList(lo, hi);
  if (values.size() != count) node.Fail("needs " + std::to_string(count) + " values");
  return values;
}

// The two history tables of dot-history diffusion: table 0 for left-to-right
// lines looks at the newest code in the low bits of the pattern, table 1 (for
// right-to-left lines) in the high bits: the second is the first mirrored.
// The generated form gives `afterDot` when the newest code is not 0; with
// `lowCodes` or `highCodes` it tells highlight and shadow patterns apart
// instead: the newest `window` codes all at most `lowCodes` make a highlight
// pattern (value `low`, plus `afterDot` after a dot), all at least `highCodes`
// a shadow pattern (value `high`, plus `afterGap` when the newest code is
// below the top one); every other pattern gets 0. That lets a table act on the
// tints at either end alone, where the dots are few and their spacing shows.
std::pair<std::vector<int64_t>, std::vector<int64_t>> HistoryPairFromJson(const JsonNode& node) {
  // Both tables are given outright, so no mirroring is done: the second must already be written
  // for right-to-left lines. Either of them may be a single number, which TableFromJson spreads
  // over 256 entries.
  if (node.IsArray()) {
    if (node.Size() != 2) node.Fail("needs two tables of 256 values");
    return {TableFromJson(node.At(0), 256, -32768, 32767),
            TableFromJson(node.At(1), 256, -32768, 32767)};
  }
  // One number makes a table that ignores the history, and being constant it is its own mirror
  // image.
  if (node.IsNumber()) {
    const auto v = node.Int(-32768, 32767);
    return {std::vector<int64_t>(256, v), std::vector<int64_t>(256, v)};
  }
  node.AllowOnly(
      {"afterDot", "bits", "window", "lowCodes", "highCodes", "low", "high", "afterGap"});
  const auto bits = static_cast<uint32_t>(node.IntOr("bits", 1, 1, 4));
  // The codes must fill the 8-bit pattern without a rest: 1, 2 and 4 bits give 8, 4 and 2 codes,
  // while 3 would leave two bits over.
  if (bits == 3) node.Get("bits").Fail("bits is 1, 2 or 4");
  const uint32_t top = (1u << bits) - 1;
  const uint32_t codes = 8 / bits;
  const bool ranged = node.Has("lowCodes") || node.Has("highCodes");
  // These members take effect only in the form with ranges, so without lowCodes or highCodes they
  // are refused instead of being silently ignored.
  if (!ranged) {
    for (const char* key : {"window", "low", "high", "afterGap"}) {
      if (node.Has(key)) node.Get(key).Fail("needs lowCodes or highCodes");
    }
  }
  // In the plain form afterDot is the whole content of the table and must be given; with ranges it
  // is an addition to "low" and may be left out.
  const int64_t after =
      ranged ? node.IntOr("afterDot", 0, -32768, 32767) : node.Get("afterDot").Int(-32768, 32767);
  const auto window = static_cast<uint32_t>(node.IntOr("window", codes, 1, codes));
  // The defaults lie just outside the codes 0 to top: no code is at most -1 and none is at least
  // top + 1. An end that is not described therefore matches no pattern, because the window always
  // holds at least one code.
  const int64_t lowCodes = node.IntOr("lowCodes", -1, 0, top);
  const int64_t highCodes = node.IntOr("highCodes", top + 1, 0, top);
  const int64_t low = node.IntOr("low", 0, -32768, 32767);
  const int64_t high = node.IntOr("high", 0, -32768, 32767);
  const int64_t afterGap = node.IntOr("afterGap", 0, -32768, 32767);
  // Code k of a pattern counted from the newest one.
  const auto value = [&](uint32_t pattern, bool mirrored) -> int64_t {
    const auto code = [&](uint32_t k) {
      // With 2 bits a pattern has four fields. The newest code is in bits 0 and 1 of table 0 but
      // in bits 6 and 7 of table 1, so pattern 0x40 has the newest code 0 in the first and 1 in
      // the second.
      const uint32_t field = mirrored ? codes - 1 - k : k;
      return static_cast<int64_t>((pattern >> (field * bits)) & top);
    };
    const int64_t newest = code(0);
    if (!ranged) return newest != 0 ? after : 0;
    bool allLow = true, allHigh = true;
    for (uint32_t k = 0; k < window; ++k) {
      allLow = allLow && code(k) <= lowCodes;
      allHigh = allHigh && code(k) >= highCodes;
    }
    // With 2 bits, lowCodes 1, low 10 and afterDot 5, pattern 0x00 gives 10 and, in table 0,
    // pattern 0x01 gives 15. This test comes first, so a pattern that meets both ranges counts as
    // a highlight.
    if (allLow) return low + (newest != 0 ? after : 0);
    // With 2 bits and highCodes 2, pattern 0xFF gives "high" alone. In table 0 pattern 0xFE has
    // the newest code 2, below the top code 3, and gets afterGap as well.
    if (allHigh) return high + (newest < static_cast<int64_t>(top) ? afterGap : 0);
    return 0;
  };
  std::vector<int64_t> left(256), right(256);
  // The pattern itself is the index, so 256 entries cover each history a byte can hold.
  for (uint32_t p = 0; p < 256; ++p) {
    left[p] = value(p, false);
    right[p] = value(p, true);
  }
  return {left, right};
}

// Brings generated and listed weights to one shape, a list of four-weight sets and a map from each
// of 256 levels to an index into that list. The bound maxSum applies to the sum asked of a
// generator: 256 for level diffusion, 64 for pair diffusion.
Container WeightContainer(const JsonNode& node, uint32_t maxSum) {
  node.AllowOnly({"generate", "sum", "levels", "endLevels", "endSets", "sets", "map"});
  WeightSets weights;
  if (node.OneOf({"generate", "sets"}) == "generate") {
    const std::string generator = node.Get("generate").String();
    const bool variable = generator == "variableCoefficients";
    if (!variable && generator != "floydSteinberg")
      node.Get("generate").Fail("generate is \"floydSteinberg\" or \"variableCoefficients\"");
    // Floyd-Steinberg weights do not vary with the level, so options about levels are turned down
    // there.
    for (const char* key : {"levels", "endLevels", "endSets"}) {
      if (!variable && node.Has(key)) node.Get(key).Fail("only variableCoefficients takes it");
    }
    if (node.Has("endSets") && !node.Has("endLevels"))
      node.Get("endSets").Fail("the end sets go with endLevels");
    const auto sum = static_cast<uint32_t>(node.IntOr("sum", 16, 2, maxSum));
    const auto levels = static_cast<uint32_t>(node.IntOr("levels", 2, 2, 256));
    // The limit of 127 keeps the two ends from meeting: at most they are 0 to 127 and 128 to 255.
    // Without the member, ends is -1; the code below that uses it as a range runs only with
    // endSets, which requires endLevels.
    const auto ends = static_cast<int>(node.IntOr("endLevels", -1, 0, 127));
    try {
      weights = variable ? VariableCoefficients(levels, sum, ends) : FloydSteinbergLike(sum);
    } catch (const std::invalid_argument& e) {
      node.Get("sum").Fail(e.what());
    }
    if (node.Has("endSets")) {
      // Other sets than 7/5/3/1 at the two ends: the first for the ink levels
      // up to endLevels, the second for those from 255 - endLevels.
      const auto list = node.Get("endSets").Elements();
      if (list.size() != 2) node.Get("endSets").Fail("two sets: the highlights', the shadows'");
      for (size_t k = 0; k < 2; ++k) {
        const auto w = list[k].IntList(0, 255);
        // The end sets must add up to the same sum as the generated ones, since they share one
        // list and a level may be mapped to either kind.
        if (w.size() != 4 || w[0] + w[1] + w[2] + w[3] != sum)
          list[k].Fail("a weight set has four weights with the sum " + std::to_string(sum));
        const std::array<uint32_t, 4> set = {
            static_cast<uint32_t>(w[0]), static_cast<uint32_t>(w[1]), static_cast<uint32_t>(w[2]),
            static_cast<uint32_t>(w[3])};
        // A set that is already in the list is used again instead of being stored twice. If it is
        // not found, the distance to the end is the index it will have once appended; it is worked
        // out before push_back, which may invalidate the iterator.
        const auto found = std::find(weights.sets.begin(), weights.sets.end(), set);
        const auto index = static_cast<uint32_t>(found - weights.sets.begin());
        if (found == weights.sets.end()) weights.sets.push_back(set);
        for (int l = 0; l < 256; ++l) {
          // With endLevels 20 the first set serves levels 0 to 20 and the second 235 to 255; the
          // levels between keep the set the generator gave them.
          if (k == 0 ? l <= ends : l >= 255 - ends)
            weights.levelMap[static_cast<size_t>(l)] = index;
        }
      }
    }
  } else {
    for (const auto& set : node.Get("sets").Elements()) {
      const auto w = set.IntList(0, 255);
      if (w.size() != 4) set.Fail("a weight set has four weights");
      weights.sets.push_back({static_cast<uint32_t>(w[0]), static_cast<uint32_t>(w[1]),
                              static_cast<uint32_t>(w[2]), static_cast<uint32_t>(w[3])});
    }
    // This has to come before the map is read: with no sets the map's upper limit would be -1 and
    // no index could be valid.
    if (weights.sets.empty()) node.Get("sets").Fail("needs at least one set");
    // Each entry is held to an existing set, so with three sets the indexes run from 0 to 2. A
    // single number sends all levels to the same set.
    const auto map =
        TableFromJson(node.Get("map"), 256, 0, static_cast<int64_t>(weights.sets.size()) - 1);
    for (size_t l = 0; l < 256; ++l) weights.levelMap[l] = static_cast<uint32_t>(map[l]);
  }
  std::vector<int64_t> sets;
  // The sets are laid end to end, four weights each, so set k starts at element 4 * k and the map
  // needs to hold only k.
  for (const auto& set : weights.sets) sets.insert(sets.end(), set.begin(), set.end());
  // Two numbers for each of the four weights of a set. They are fixed here and cannot be changed
  // from the description.
  static const std::vector<int64_t> kOffsets = {1, 0, 0, 1, -1, 1, -2, 1};
  return Named(
      "HTEDCOF000",
      {Item::Int(4), Item::Int(0), Item::Array(1, true, kOffsets), Item::Array(1, false, sets),
       Item::Array(1, false,
                   std::vector<int64_t>(weights.levelMap.begin(), weights.levelMap.end()))});
}

// Output values of L levels: B0, V0, B1, ... V(L-1), BL with the outer bounds
// at the ends of the range the quantiser may look at.
std::vector<int64_t> OutputValuesFromJson(const JsonNode& node) {
  // A list is passed on as it stands; its length is checked by PairDiffusion, which needs an odd
  // number of values.
  if (node.IsArray()) return node.IntList(-32768, 32767);
  node.AllowOnly({"levels"});
  const auto levels = node.Get("levels").Int(2, 256);
  std::vector<int64_t> values = {-128};
  for (int64_t k = 0; k < levels; ++k) {
    // Spreads the levels evenly over 0 to 255, rounded to the nearest: four levels give 0, 85, 170
    // and 255. Since levels is at least 2, the divisor is not zero.
    const int64_t v = (255 * k + (levels - 1) / 2) / (levels - 1);
    // At this point the last element is the previous level's value, so the bound is the midpoint
    // of two neighbours, rounded up. It must be pushed before the new value. Two levels give -128,
    // 0, 128, 255, 383, which is 2 * 2 + 1 values.
    if (k > 0) values.push_back((values.back() + v + 1) / 2);
    values.push_back(v);
  }
  values.push_back(383);
  return values;
}

// Builds the grid that turns a pair of values into a pair of codes. The generated forms use the
// same cell order: the first member's index runs fastest, and each cell holds the first member's
// code and then the second's.
Container GridFromJson(const JsonNode& node) {
  if (node.IsString()) {
    if (node.String() != "dummy") node.Fail("a grid is \"dummy\" or an object");
    return Named("HTBINGRIDDUM000", {});
  }
  node.AllowOnly({"levels", "axes", "cells", "dotsApart", "step"});
  std::vector<std::vector<int64_t>> axes;
  std::vector<int64_t> cells;
  if (node.Has("step") && !node.BoolOr("dotsApart", false))
    node.Get("step").Fail("only a grid that keeps the dots apart takes a step");
  if (node.BoolOr("dotsApart", false)) {
    // One dot each, kept apart: on a fine grid of both values (every `step`
    // levels, 16 by default), no dot while the two together stay under half
    // a dot, one dot (the member further on) up to one and a half, both dots
    // above. A finer grid follows the summed amount more closely (each value
    // is taken to its nearest point); at least 3, so an axis holds at most
    // 255 points.
    if (node.Has("axes") || node.IntOr("levels", 2, 2, 2) != 2)
      node.Get("dotsApart").Fail("dots are kept apart on a generated grid of two levels");
    // The span from -128 to 384 is 512 levels. A step of 16 gives 33 points and a step of 3 gives
    // 172, while a step of 2 would need 257, more than the one-byte count of an axis can hold.
    const int64_t step = node.IntOr("step", 16, 3, 256);
    std::vector<int64_t> points;
    for (int64_t v = -128; v <= 384; v += step) points.push_back(v);
    // A step that does not divide 512 stops short of the end. With 100 the last regular point is
    // 372, and 384 is added so that the axis covers the full span.
    if (points.back() != 384) points.push_back(384);
    axes = {points, points};
    for (const int64_t p1 : points) {
      for (const int64_t p0 : points) {
        const int64_t sum = p0 + p1;
        // The limits are half a dot and one and a half dots of 255, that is 127.5 and 382.5,
        // rounded up to whole numbers. The points 80 and 64 sum to 144 and print one dot, while
        // 192 and 192 sum to 384 and print both.
        const bool one = sum >= 128 && sum < 383;
        // At equal values the first member takes the single dot: 64 and 64 sum to 128 and give the
        // codes 1 and 0. The strict comparison on the next line keeps the second member from
        // printing there too.
        cells.push_back(sum >= 383 || (one && p0 >= p1) ? 1 : 0);
        cells.push_back(sum >= 383 || (one && p1 > p0) ? 1 : 0);
      }
    }
  } else if (node.OneOf({"levels", "axes"}) == "levels") {
    // Each member prints the level nearest its own value: the cell of axis
    // indexes (i0, i1) holds the codes i0 and i1.
    const auto levels = node.Get("levels").Int(2, 256);
    // The rounding is the one OutputValuesFromJson uses, so for the same number of levels the grid
    // points are exactly the output values.
    std::vector<int64_t> points;
    for (int64_t k = 0; k < levels; ++k)
      points.push_back((255 * k + (levels - 1) / 2) / (levels - 1));
    axes = {points, points};
    // The second member is the outer loop. Exchanging the loops would swap the two members' places
    // in the cell order without changing the table's size.
    for (int64_t i1 = 0; i1 < levels; ++i1) {
      for (int64_t i0 = 0; i0 < levels; ++i0) {
        cells.push_back(i0);
        cells.push_back(i1);
      }
    }
  } else {
    // Given axes may differ in length and spacing; their points are held to the same span, -128 to
    // 384, that the generated fine grid covers.
    for (const auto& axis : node.Get("axes").Elements()) axes.push_back(axis.IntList(-128, 384));
    cells = node.Get("cells").IntList(0, 255);
  }
  std::vector<int64_t> counts;
  std::vector<int64_t> points;
  // The axes are stored one after the other in a single array, and the counts tell where each
  // ends. Both arrays must therefore be filled in the same order.
  for (const auto& axis : axes) {
    counts.push_back(static_cast<int64_t>(axis.size()));
    points.insert(points.end(), axis.begin(), axis.end());
  }
  return Named("HTBINGRID000", {Item::Int(static_cast<uint32_t>(axes.size())), Item::Int(0),
                                Item::Array(1, false, counts), Item::Array(2, true, points),
                                Item::Array(1, false, cells)});
}

// ---- the typed tables ----------------------------------------------------

std::vector<uint8_t> Finish(const Container& c, const JsonNode& node,
                            const ContainerScrambler& scramble) {
  try {
    return EncodeContainer(c, scramble);
  } catch (const std::invalid_argument& e) {
    // What the encoder refuses is reported at the entry's node. As there is no container to return
    // after that, Fail must not come back.
    node.Fail(e.what());
  }
}

// Builds a matrix of one plane, 8 x 8 when no size is given. Both forms start from the same
// thresholds and differ in the wrapping and in when the upper half is raised by Encode2048.
std::vector<uint8_t> DitherMatrix(const JsonNode& node, const ContainerScrambler& scramble) {
  node.AllowOnly({"form", "scrambled", "width", "height", "generate", "seed", "sigma", "values",
                  "encoding", "shift", "transpose", "reverse"});
  const std::string form = node.StringOr("form", "container");
  const auto width = static_cast<uint32_t>(node.IntOr("width", 8, 1, 256));
  const auto height = static_cast<uint32_t>(node.IntOr("height", 8, 1, 256));
  const auto thresholds = MatrixFromJson(node, width, height);
  if (form == "flat") {
    // The flat form has only four header words and the thresholds, with no place for an encoding
    // or a scrambled flag, so a description that gives one is refused.
    if (node.Has("encoding") || node.Has("scrambled"))
      node.Fail("a flat matrix has no encoding or scrambling");
    dbwriter::ByteWriter out;
    // The last header word is the number of planes, as FlatDitherMatrix writes it. An 8 x 8 matrix
    // comes to 4 + 64 words, 136 bytes.
    for (const uint32_t v : {0u, width, height, 1u}) out.U16(static_cast<uint16_t>(v));
    for (const int64_t v : Encode2048(thresholds)) out.U16(static_cast<uint16_t>(v));
    return out.Take();
  }
  if (form != "container") node.Get("form").Fail("form is \"container\" or \"flat\"");
  const auto encoding = static_cast<uint32_t>(node.IntOr("encoding", 0, 0, UINT32_MAX));
  // Only bit 31 changes what is done here; the whole encoding word is stored as given. The
  // thresholds and this bit must agree, which is why both come from the same test.
  const bool high = (encoding & 0x80000000u) != 0;
  Container c =
      Named("HTDTM000",
            {Item::Int(width), Item::Int(height), Item::Int(1), Item::Int(encoding), Item::Int(0),
             Item::Int(4080), Item::Array(2, true, high ? Encode2048(thresholds) : thresholds)});
  c.scrambled = node.BoolOr("scrambled", false);
  return Finish(c, node, scramble);
}

// Both forms carry the same five tables, namely the noise, two threshold tables and two gate
// tables; only the wrapping differs.
std::vector<uint8_t> HistoryDiffusion(const JsonNode& node, const ContainerScrambler& scramble) {
  node.AllowOnly({"form", "scrambled", "noise", "thresholds", "noiseGate"});
  const std::string form = node.StringOr("form", "container");
  const Noise noise = NoiseFromJson(node.Get("noise"), -32768, 32767);
  const auto thresholds = HistoryPairFromJson(node.Get("thresholds"));
  // A gate that is not described is still written, as two tables of zeros, because the layout has
  // a fixed place for it in both forms.
  const auto gate = node.Has("noiseGate") ? HistoryPairFromJson(node.Get("noiseGate"))
                                          : std::make_pair(std::vector<int64_t>(256, 0),
                                                           std::vector<int64_t>(256, 0));
  if (form == "flat") {
    if (node.Has("scrambled")) node.Fail("a flat table is not scrambled");
    dbwriter::ByteWriter out;
    // The first word is 2 here and 0 for a flat dither matrix. The tables that follow have no
    // lengths of their own: the noise takes width * height words and each of the others 256.
    for (const uint32_t v : {2u, noise.width, noise.height, 1u}) out.U16(static_cast<uint16_t>(v));
    // The order is fixed and is the one FlatDiffusionSet writes too: noise, then thresholds and
    // gate, each with the left-to-right table first.
    for (const auto* table :
         {&noise.values, &thresholds.first, &thresholds.second, &gate.first, &gate.second}) {
      for (const int64_t v : *table) out.U16(static_cast<uint16_t>(v));
    }
    return out.Take();
  }
  if (form != "container") node.Get("form").Fail("form is \"container\" or \"flat\"");
  Container c = Named(
      "HTMDTBL000",
      {Item::Nested(NoiseContainer(noise, 2)),
       Item::Nested(Named("HTTHRESHOLD000", {Item::Int(0), Item::Array(2, true, thresholds.first),
                                             Item::Array(2, true, thresholds.second)})),
       Item::Nested(Named("HTERRISZERO000", {Item::Int(0), Item::Array(2, true, gate.first),
                                             Item::Array(2, true, gate.second)}))});
  c.scrambled = node.BoolOr("scrambled", false);
  return Finish(c, node, scramble);
}

// Noise and thresholds are one signed byte each here, unlike the two-byte tables of
// HistoryDiffusion, hence the limits -128 to 127. This kind has no flat form.
std::vector<uint8_t> LevelDiffusion(const JsonNode& node, const ContainerScrambler& scramble) {
  node.AllowOnly({"scrambled", "noise", "weights", "thresholds"});
  const Noise noise = NoiseFromJson(node.Get("noise"), -128, 127);
  Container c =
      Named("HTEDCOFTBL000",
            {Item::Nested(NoiseContainer(noise, 1)),
             Item::Nested(WeightContainer(node.Get("weights"), 256)),
             Item::Nested(Named(
                 "HTTHRESHOLD001",
                 {Item::Int(0),
                  Item::Array(1, true, TableFromJson(node.Get("thresholds"), 256, -128, 127))}))});
  c.scrambled = node.BoolOr("scrambled", false);
  return Finish(c, node, scramble);
}

// Builds the table for two inks that are quantised together. The two forms take the same
// description but differ in the order of the items and in the size of the threshold table.
std::vector<uint8_t> PairDiffusion(const JsonNode& node, const ContainerScrambler& scramble) {
  node.AllowOnly(
      {"scrambled", "form", "members", "noise", "weights", "thresholds", "outputs", "grid"});
  const auto form = node.IntOr("form", 0, 0, 1);
  const auto members = node.Get("members").IntList(0, 255);
  if (members.size() != 2) node.Get("members").Fail("a pair has two members");
  const Noise noise = NoiseFromJson(node.Get("noise"), -128, 127);
  Container outputs = Named("HTTHANDE0000", {});
  {
    const auto values = OutputValuesFromJson(node.Get("outputs"));
    // For b levels there are b values and b + 1 bounds, so the count is odd and at least 3. The
    // integer division below gives b back: 5 / 2 = 2.
    if (values.size() < 3 || values.size() % 2 == 0)
      node.Get("outputs").Fail("needs 2b + 1 values");
    outputs.items.push_back(Item::Int(static_cast<uint32_t>(values.size() / 2)));
    outputs.items.push_back(Item::Int(0));
    outputs.items.push_back(Item::Array(2, true, values));
  }
  Container c;
  // Form 0 has one table of 256 thresholds, placed before the output values.
  if (form == 0) {
    c = Named("HTEDSEPTBL000",
              {Item::Array(1, false, members), Item::Nested(NoiseContainer(noise, 1)),
               Item::Nested(WeightContainer(node.Get("weights"), 64)),
               Item::Nested(Named(
                   "HTTHRESHOLD001",
                   {Item::Int(0),
                    Item::Array(1, true, TableFromJson(node.Get("thresholds"), 256, -128, 127))})),
               Item::Nested(outputs), Item::Nested(GridFromJson(node.Get("grid")))});
  } else {
    // Form 1 has an extra zero after the members, puts the output values before the thresholds and
    // needs 512 of these. A threshold list written for form 0 is therefore too short here, while a
    // single number works for both.
    c = Named("HTEDSEPTBL001",
              {Item::Array(1, false, members), Item::Int(0), Item::Nested(NoiseContainer(noise, 1)),
               Item::Nested(WeightContainer(node.Get("weights"), 64)), Item::Nested(outputs),
               Item::Nested(Named(
                   "HTTHRESHOLD002",
                   {Item::Int(2), Item::Int(0),
                    Item::Array(1, true, TableFromJson(node.Get("thresholds"), 512, -128, 127))})),
               Item::Nested(GridFromJson(node.Get("grid")))});
  }
  c.scrambled = node.BoolOr("scrambled", false);
  return Finish(c, node, scramble);
}

// ---- the flat forms as the dump gives them --------------------------------

std::vector<uint8_t> FlatToneCurves(const JsonNode& node) {
  // Takes the stored words themselves, with no generators and no component numbers; the order of
  // the list is the order in the entry.
  node.AllowOnly({"curves", "trailing"});
  dbwriter::ByteWriter out;
  for (const auto& curve : node.Get("curves").Elements()) {
    const auto values = curve.IntList(0, 65535);
    if (values.size() != 256) curve.Fail("a curve has 256 values");
    for (const int64_t v : values) out.U16(static_cast<uint16_t>(v));
  }
  if (node.Has("trailing")) {
    // Bytes behind the last curve are carried along unchanged, so an entry whose length is not a
    // whole number of curves can be built too.
    for (const int64_t v : node.Get("trailing").IntList(0, 255)) out.U8(static_cast<uint8_t>(v));
  }
  return out.Take();
}

// Unlike DitherMatrix, this takes thresholds as they are stored: entries from 2048 up must already
// be 16 higher, since Encode2048 is not applied. It also allows any number of planes that the list
// gives.
std::vector<uint8_t> FlatDitherMatrix(const JsonNode& node) {
  node.AllowOnly({"width", "height", "planes"});
  const auto width = node.Get("width").Int(0, 65535);
  const auto height = node.Get("height").Int(0, 65535);
  const auto planes = node.Get("planes").Elements();
  dbwriter::ByteWriter out;
  for (const int64_t v : {int64_t{0}, width, height, static_cast<int64_t>(planes.size())}) {
    out.U16(static_cast<uint16_t>(v));
  }
  for (const auto& plane : planes) {
    const auto values = plane.IntList(0, 65535);
    // The sides are 64-bit values, so even 65535 * 65535 does not overflow. Each plane is checked
    // by itself, because the entry stores one size for the lot.
    if (static_cast<int64_t>(values.size()) != width * height)
      plane.Fail("needs width x height values");
    for (const int64_t v : values) out.U16(static_cast<uint16_t>(v));
  }
  return out.Take();
}

// The word-for-word counterpart of the flat form of HistoryDiffusion: the noise must be listed,
// the noise gate cannot be left out, and the fourth header word may differ from 1.
std::vector<uint8_t> FlatDiffusionSet(const JsonNode& node) {
  node.AllowOnly({"width", "height", "fourthWord", "noise", "thresholds", "noiseGate"});
  const auto width = node.Get("width").Int(0, 65535);
  const auto height = node.Get("height").Int(0, 65535);
  dbwriter::ByteWriter out;
  for (const int64_t v : {int64_t{2}, width, height, node.IntOr("fourthWord", 1, 0, 65535)}) {
    out.U16(static_cast<uint16_t>(v));
  }
  // Signed and unsigned readings are both accepted, and -1 and 65535 end up as the same word.
  const auto noise = node.Get("noise").IntList(-32768, 65535);
  if (static_cast<int64_t>(noise.size()) != width * height)
    node.Get("noise").Fail("needs width x height values");
  for (const int64_t v : noise) out.U16(static_cast<uint16_t>(v));
  // The order of the keys in this loop is the order in the entry.
  for (const char* key : {"thresholds", "noiseGate"}) {
    const JsonNode pair = node.Get(key);
    if (pair.Size() != 2) pair.Fail("needs two tables of 256 values");
    for (const auto& table : pair.Elements()) {
      for (const int64_t v : TableFromJson(table, 256, -32768, 65535))
        out.U16(static_cast<uint16_t>(v));
    }
  }
  return out.Take();
}

}  // namespace

// Builds a container item by item, for content the typed tables do not describe. It reads the
// shape ContainerToJson writes, and the defaults of the two must stay the same.
Container ContainerFromJson(const JsonNode& node) {
  node.AllowOnly({"name", "items", "scrambled", "padding"});
  Container c;
  if (node.Has("name")) c.items.push_back(Item::Name(node.Get("name").String()));
  if (node.Has("items")) {
    for (const auto& item : node.Get("items").Elements()) {
      const std::string kind = item.OneOf({"int", "array", "container", "name"});
      if (kind == "int") {
        item.AllowOnly({"int"});
        // Accepts signed and unsigned 32-bit numbers; -1 is stored as 0xFFFFFFFF.
        c.items.push_back(
            Item::Int(static_cast<uint32_t>(item.Get("int").Int(INT32_MIN, UINT32_MAX))));
      } else if (kind == "name") {
        item.AllowOnly({"name"});
        c.items.push_back(Item::Name(item.Get("name").String()));
      } else if (kind == "container") {
        item.AllowOnly({"container"});
        // A nested container is read by the same rules, with its own name, scrambled flag and
        // padding.
        c.items.push_back(Item::Nested(ContainerFromJson(item.Get("container"))));
      } else {
        item.AllowOnly({"array", "size", "signed"});
        // The range alone would let 3 through, so it is refused separately. The list below is read
        // with the widest limits, whatever the size.
        const auto size = static_cast<uint32_t>(item.IntOr("size", 2, 1, 4));
        if (size == 3) item.Get("size").Fail("element size is 1, 2 or 4");
        const bool isSigned = item.BoolOr("signed", true);
        c.items.push_back(
            Item::Array(size, isSigned, item.Get("array").IntList(INT32_MIN, UINT32_MAX)));
      }
    }
  }
  c.scrambled = node.BoolOr("scrambled", false);
  // The padding is at most 1048576, which keeps a mistyped number from making a huge entry.
  c.padding = static_cast<uint32_t>(node.IntOr("padding", 0, 0, 1 << 20));
  return c;
}

// The reverse of ContainerFromJson. Members that equal that function's defaults are left out, so
// changing a default there without changing it here would alter what a written description means.
nlohmann::json ContainerToJson(const Container& c) {
  nlohmann::json out = nlohmann::json::object();
  size_t first = 0;
  // Only a name in first place becomes the "name" member. One further on stays in the list as an
  // item, because its position would otherwise be lost.
  if (!c.items.empty() && c.items[0].kind == Item::Kind::kName) {
    out["name"] = c.items[0].name;
    first = 1;
  }
  nlohmann::json items = nlohmann::json::array();
  for (size_t i = first; i < c.items.size(); ++i) {
    const Item& item = c.items[i];
    switch (item.kind) {
      case Item::Kind::kName:
        items.push_back({{"name", item.name}});
        break;
      case Item::Kind::kInt:
        items.push_back({{"int", item.value}});
        break;
      case Item::Kind::kArray: {
        nlohmann::json a = {{"array", item.elements}};
        // Size 2 and signed are what the reader assumes when the members are missing; flag30 is
        // the item's mark for signed.
        if (item.elementSize != 2) a["size"] = item.elementSize;
        if (!item.flag30) a["signed"] = false;
        items.push_back(a);
        break;
      }
      case Item::Kind::kContainer:
        items.push_back({{"container", ContainerToJson(*item.container)}});
        break;
    }
  }
  // An empty list is left out; the reader treats a missing "items" as no items.
  if (!items.empty()) out["items"] = items;
  if (c.scrambled) out["scrambled"] = true;
  if (c.padding != 0) out["padding"] = c.padding;
  return out;
}

// Picks the builder by the one kind the node names. The container forms end in Finish and need the
// scrambler; the flat forms return plain words and make no use of it.
std::vector<uint8_t> BuildHalftoneEntry(const JsonNode& node, const ContainerScrambler& scramble) {
  const std::string kind = node.OneOf(
      {"container", "toneCurves", "ditherMatrix", "historyDiffusion", "levelDiffusion",
       "pairDiffusion", "flatToneCurves", "flatDitherMatrix", "flatDiffusionSet", "raw"});
  const JsonNode body = node.Get(kind);
  if (kind == "container") return Finish(ContainerFromJson(body), body, scramble);
  if (kind == "toneCurves") {
    bool flat = false;
    std::vector<uint8_t> flatBytes;
    const Container set = ToneCurveSet(body, &flat, &flatBytes);
    // The flat bytes are already the finished entry. Passing the set to Finish here would encode a
    // container that has a curve count but no curves.
    if (flat) return flatBytes;
    return Finish(set, body, scramble);
  }
  if (kind == "ditherMatrix") return DitherMatrix(body, scramble);
  if (kind == "historyDiffusion") return HistoryDiffusion(body, scramble);
  if (kind == "levelDiffusion") return LevelDiffusion(body, scramble);
  if (kind == "pairDiffusion") return PairDiffusion(body, scramble);
  if (kind == "flatToneCurves") return FlatToneCurves(body);
  if (kind == "flatDitherMatrix") return FlatDitherMatrix(body);
  if (kind == "flatDiffusionSet") return FlatDiffusionSet(body);
  return {};  // "raw" is handled by the caller
}

}  // namespace paramdb
