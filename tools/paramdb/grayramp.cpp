#include "grayramp.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "bytewriter.h"
#include "chromexa.h"
#include "common/dbkeys.h"
#include "common/paramset.h"
#include "containertree.h"
#include "databasewriter.h"
#include "dbdump.h"
#include "halftone/methodfacts.h"
#include "inkgen.h"
#include "librarycheck.h"
#include "scrambling.h"
#include "tonecurvereader.h"

namespace paramdb {
namespace {

// The decoded container of halftone table `id`, or false when the file has
// no such table in container form or it does not decode.
bool HalftoneContainer(const std::vector<FileEntry>& entries, uint32_t id, Container* out) {
  for (const FileEntry& e : entries) {
    if (e.key != common::KEY_HALFTONE || (e.subKey & 0xFFFF) != id) continue;
    std::vector<uint8_t> copy = e.data;
    try {
      *out = DecodeContainer(copy.data(), copy.size(), 0, Unscrambler());
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }
  return false;
}

const ContainerItem* ItemAt(const Container& c, size_t k, ContainerItem::Kind kind) {
  return k < c.items.size() && c.items[k].kind == kind ? &c.items[k] : nullptr;
}

// The thresholds of ordered-dither matrix `id` (container or flat form, the
// entries from 2048 up lowered where they are stored 16 higher), or nothing
// when the table is not such a matrix.
std::vector<int64_t> MatrixThresholds(const std::vector<FileEntry>& entries, uint32_t id) {
  Container c;
  if (HalftoneContainer(entries, id, &c)) {
    const ContainerItem* name = ItemAt(c, 0, ContainerItem::Kind::kName);
    const ContainerItem* encoding = ItemAt(c, 4, ContainerItem::Kind::kInt);
    const ContainerItem* values = ItemAt(c, 7, ContainerItem::Kind::kArray);
    if (name == nullptr || name->name != "HTDTM000" || encoding == nullptr || values == nullptr)
      return {};
    std::vector<int64_t> out = values->elements;
    if ((encoding->value & 0x80000000u) != 0) {
      for (int64_t& v : out) v = v >= 2048 ? v - 16 : v;
    }
    return out;
  }
  for (const FileEntry& e : entries) {
    if (e.key != common::KEY_HALFTONE || (e.subKey & 0xFFFF) != id) continue;
    // Flat form 0: form, width, height, planes, then the entries, all 16-bit,
    // the high entries stored 16 higher.
    const auto u16 = [&](size_t at) {
      return static_cast<int64_t>(e.data[at] | e.data[at + 1] << 8);
    };
    if (e.data.size() < 8 || u16(0) != 0) return {};
    const size_t count = static_cast<size_t>(u16(2) * u16(4));
    if (count == 0 || e.data.size() < 8 + 2 * count) return {};
    std::vector<int64_t> out;
    for (size_t i = 0; i < count; ++i) {
      const int64_t v = u16(8 + 2 * i);
      out.push_back(v >= 2048 + 16 ? v - 16 : v);
    }
    return out;
  }
  return {};
}

// 1 when two matrices order their pixels alike, -1 when one's order is the
// other's reversed, 0 otherwise.
int SameOrder(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  bool same = true, reversed = true;
  for (size_t i = 0; i < a.size() && (same || reversed); ++i) {
    for (size_t j = 0; j < a.size(); ++j) {
      const int x = (a[i] > a[j]) - (a[i] < a[j]), y = (b[i] > b[j]) - (b[i] < b[j]);
      same = same && x == y;
      reversed = reversed && x == -y;
    }
  }
  return same ? 1 : reversed ? -1 : 0;
}

// A pair table's member list and its grid item (null for the placeholder or
// a table of another form).
bool PairTable(const Container& t, std::vector<int64_t>* members, const Container** grid) {
  const ContainerItem* name = ItemAt(t, 0, ContainerItem::Kind::kName);
  const ContainerItem* list = ItemAt(t, 1, ContainerItem::Kind::kArray);
  if (name == nullptr || list == nullptr || list->elements.size() != 2) return false;
  size_t at = 0;
  if (name->name == "HTEDSEPTBL000") {
    at = 6;
  } else if (name->name == "HTEDSEPTBL001") {
    at = 7;
  } else {
    return false;
  }
  *members = list->elements;
  const ContainerItem* g = ItemAt(t, at, ContainerItem::Kind::kContainer);
  *grid = nullptr;
  if (g != nullptr && !g->container->items.empty() && g->container->items[0].name == "HTBINGRID000")
    *grid = g->container.get();
  return true;
}

// Whether a pair's grid prints one dot for the two members' summed amount:
// sampled over both values, no pixel gets both dots while the two together
// stay clearly under one dot, and none stays empty once they clearly pass
// half a dot. The axes map a value to the nearest point, as the method does.
bool GridKeepsDotsApart(const Container& grid) {
  const ContainerItem* n = ItemAt(grid, 1, ContainerItem::Kind::kInt);
  const ContainerItem* counts = ItemAt(grid, 3, ContainerItem::Kind::kArray);
  const ContainerItem* points = ItemAt(grid, 4, ContainerItem::Kind::kArray);
  const ContainerItem* cells = ItemAt(grid, 5, ContainerItem::Kind::kArray);
  if (n == nullptr || n->value != 2 || counts == nullptr || counts->elements.size() != 2 ||
      points == nullptr || cells == nullptr)
    return false;
  const size_t c0 = static_cast<size_t>(counts->elements[0]);
  const size_t c1 = static_cast<size_t>(counts->elements[1]);
  if (c0 < 2 || c1 < 2 || points->elements.size() != c0 + c1 ||
      cells->elements.size() != 2 * c0 * c1)
    return false;
  const auto nearest = [&](size_t first, size_t count, int v) {
    size_t i = 0;
    while (i + 1 < count && points->elements[first + i + 1] - v <= v - points->elements[first + i])
      ++i;
    return i;
  };
  constexpr int kMargin = 32;  // the axes' spacing blurs the sums by about this much
  for (int v1 = 0; v1 <= 255; v1 += 5) {
    for (int v0 = 0; v0 <= 255; v0 += 5) {
      const size_t cell = 2 * (nearest(c0, c1, v1) * c0 + nearest(0, c0, v0));
      const int dots =
          (cells->elements[cell] != 0 ? 1 : 0) + (cells->elements[cell + 1] != 0 ? 1 : 0);
      const int sum = v0 + v1;
      if ((sum < 255 - kMargin && dots == 2) || (sum > 128 + kMargin && dots == 0)) return false;
    }
  }
  return true;
}

// The ramp of one selected set, or false when it prints no colour inks.
bool RampOf(const JobSettings& settings, const common::ParamSet& set,
            const std::vector<uint8_t>& file, const DotPlacement& placement, SetRamp* ramp) {
  ColorContext* context = nullptr;
  if (WC4Init(&context, &settings) < 0) return false;
  const int16_t mode = WC4InitColorConversion(context, INPUT_DIRECT, nullptr);
  ramp->outputMode = mode;
  if (mode != MODE_RGB && mode != MODE_CMYK && mode != MODE_INK6 && mode != MODE_INK7) {
    WC4Close(context);
    return false;
  }
  const int channels = mode == MODE_RGB ? 3 : mode;
  std::vector<uint8_t> rgb;
  for (int g = 0; g <= 255; g += 15) rgb.insert(rgb.end(), {uint8_t(g), uint8_t(g), uint8_t(g)});
  const int count = static_cast<int>(rgb.size() / 3);
  std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(channels),
                                           std::vector<uint8_t>(static_cast<size_t>(count)));
  int16_t status = 0;
  if (mode == MODE_RGB) {
    std::vector<uint8_t> out(rgb.size());
    status = WC4BitmapColorConversion(PF_RGB24, PF_RGB24, rgb.data(), out.data(), count, 0, 0, 0,
                                      context);
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < count; ++x)
        planes[static_cast<size_t>(c)][static_cast<size_t>(x)] =
            static_cast<uint8_t>(255 - out[static_cast<size_t>(3 * x + c)]);
  } else {
    LineBuffers lines;
    std::memset(&lines, 0, sizeof lines);
    lines.sourceFormat = PF_RGB24;
    lines.source = rgb.data();
    for (int p = 0; p < channels; ++p) lines.planes[p] = planes[static_cast<size_t>(p)].data();
    status = WC4LineColorConversion(&lines, count, 0, 0, 0, context);
  }
  WC4Close(context);
  if (status != 0) return false;
  std::vector<CoverageCurve> curves(static_cast<size_t>(channels));
  std::vector<bool> printed(static_cast<size_t>(channels), false);
  for (int c = 0; c < channels; ++c) {
    if (set.halftone.components[c].outputBits == 0) continue;
    std::string error;
    printed[static_cast<size_t>(c)] =
        ReadCoverageCurve(file, set.halftone.halftoneTableId & 0xFFFF, static_cast<uint32_t>(c),
                          &curves[static_cast<size_t>(c)], &error);
  }
  for (int x = 0; x < count; ++x) {
    std::array<double, 8> coverage{};
    double total = 0;
    for (int c = 0; c < channels; ++c) {
      if (!printed[static_cast<size_t>(c)]) continue;
      coverage[static_cast<size_t>(c)] =
          curves[static_cast<size_t>(c)][planes[static_cast<size_t>(c)][static_cast<size_t>(x)]];
      total += coverage[static_cast<size_t>(c)];
    }
    const std::array<double, 3> lab = LabOfLinear(PrintedLinear(coverage, placement));
    ramp->steps.push_back({rgb[static_cast<size_t>(3 * x)], lab[0], lab[1], lab[2], 100 * total});
  }
  return true;
}

// Whether joint component c leads a pair (its pair table names it first and
// another component second): the partner, and the grid of c's table (null
// without one; it points into *primary).
bool LeadsJointPair(const std::vector<FileEntry>& entries, const common::ParamSet& set, uint32_t c,
                    Container* primary, const Container** grid, uint32_t* partner) {
  const auto& component = set.halftone.components[c];
  const dotrune::MethodFacts* facts = dotrune::FactsOfMethodCode(component.methodCode);
  if (component.outputBits == 0 || facts == nullptr || !facts->group) return false;
  std::vector<int64_t> members;
  *grid = nullptr;
  if (!HalftoneContainer(entries, component.tableId & 0xFFF, primary) ||
      !PairTable(*primary, &members, grid) || members[0] != c || members[1] < 0 || members[1] > 7 ||
      members[1] == c)
    return false;
  *partner = static_cast<uint32_t>(members[1]);
  return true;
}

}  // namespace

std::vector<std::array<uint32_t, 2>> JointPairsOfSet(const std::vector<FileEntry>& entries,
                                                     const common::ParamSet& set) {
  std::vector<std::array<uint32_t, 2>> pairs;
  for (uint32_t c = 0; c < 8; ++c) {
    Container primary;
    const Container* grid = nullptr;
    uint32_t partner = 0;
    if (LeadsJointPair(entries, set, c, &primary, &grid, &partner)) pairs.push_back({c, partner});
  }
  return pairs;
}

DotPlacement PlacementOfSet(const std::vector<FileEntry>& entries, const common::ParamSet& set) {
  DotPlacement placement;
  const auto& components = set.halftone.components;
  // Ordered dither: components whose matrices order the pixels alike set
  // their dots in one order; a matrix whose order is another's reversed fills
  // that order from its end. The largest such group is stacked. In double
  // width a component whose selector splits each entry into a dot pair
  // (1 or 2) sets one dot of each pair in the matrix's order up to half its
  // ink, then the other on the same pixels again; one that prints the left
  // dot alone (flags bit 0) sets whole dots, as in single width.
  std::array<std::vector<int64_t>, 8> matrices;
  uint32_t pairs = 0;
  for (uint32_t c = 0; c < 8; ++c) {
    const dotrune::MethodFacts* facts = dotrune::FactsOfMethodCode(components[c].methodCode);
    if (components[c].outputBits == 0 || facts == nullptr ||
        facts->table != dotrune::ComponentTableUse::kDither || components[c].selector > 2)
      continue;
    if (components[c].selector != 0) pairs |= 1u << c;
    matrices[c] = MatrixThresholds(entries, components[c].tableId & 0xFFF);
  }
  for (uint32_t c = 0; c < 8; ++c) {
    if (matrices[c].empty()) continue;
    uint32_t group = 0, reversed = 0;
    for (uint32_t d = 0; d < 8; ++d) {
      if (matrices[d].size() != matrices[c].size()) continue;
      const int order = SameOrder(matrices[c], matrices[d]);
      if (order != 0) group |= 1u << d;
      if (order < 0) reversed |= 1u << d;
    }
    // Dot pairs fill the order from its start only.
    if ((reversed & pairs) != 0) continue;
    if (std::popcount(group) >= 2 && std::popcount(group) > std::popcount(placement.stacked)) {
      placement.stacked = group;
      placement.reversed = reversed;
      placement.pairs = group & pairs;
    }
  }
  for (uint32_t c = 0; c < 8; ++c) {
    Container primary;
    const Container* grid = nullptr;
    uint32_t partner = 0;
    if (!LeadsJointPair(entries, set, c, &primary, &grid, &partner)) continue;
    // A real grid in the secondary's table is the one the method uses.
    Container secondary;
    std::vector<int64_t> otherMembers;
    const Container* otherGrid = nullptr;
    if (HalftoneContainer(entries, components[partner].tableId & 0xFFF, &secondary) &&
        PairTable(secondary, &otherMembers, &otherGrid) && otherGrid != nullptr)
      grid = otherGrid;
    if (grid != nullptr && GridKeepsDotsApart(*grid)) placement.apart.push_back({c, partner});
  }
  return placement;
}

std::array<double, 3> LabOfLinear(const std::array<double, 3>& rgb) {
  const double x = (0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2]) / 0.95047;
  const double y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
  const double z = (0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2]) / 1.08883;
  const auto f = [](double t) {
    return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
  };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

std::vector<SetRamp> GrayRamps(const std::string& path) {
  std::vector<SetRamp> ramps;
  const std::vector<uint8_t> file = dbwriter::ReadBytes(path);
  std::vector<FileEntry> entries;
  try {
    entries = ReadEntries(file);
  } catch (const std::exception&) {
    return ramps;
  }
  const ShortName where(path);
  ForEachSelectableSet(entries, where, [&](const SelectableSet& found) {
    // Query sets (method 256) hand out matrices and print nothing; a set
    // that halftones three inks is one for RGB output.
    int halftoned = 0;
    bool query = false;
    for (const auto& c : found.set.halftone.components) {
      halftoned += c.outputBits != 0 ? 1 : 0;
      query = query || (c.outputBits != 0 && c.methodCode == 256);
    }
    if (query) return;
    JobSettings s = found.settings;
    s.rgbOutput = halftoned == 3 ? 1 : 0;
    SetRamp ramp;
    ramp.model = s.modelId;
    ramp.identifier = found.identifier;
    if (RampOf(s, found.set, file, PlacementOfSet(entries, found.set), &ramp))
      ramps.push_back(ramp);
  });
  return ramps;
}

std::vector<std::string> RampWarnings(const std::vector<SetRamp>& ramps, const RampLimits& limits) {
  std::vector<std::string> lines;
  for (const SetRamp& r : ramps) {
    const GrayStep* chroma = nullptr;
    const GrayStep* ink = nullptr;
    for (const GrayStep& s : r.steps) {
      const double c = std::max(std::abs(s.a), std::abs(s.b));
      if (c > limits.grayChroma &&
          (!chroma || c > std::max(std::abs(chroma->a), std::abs(chroma->b))))
        chroma = &s;
      if (s.totalInk > limits.totalInk && (!ink || s.totalInk > ink->totalInk)) ink = &s;
    }
    char set[64];
    std::snprintf(set, sizeof set, "model %d set 0x%08X", r.model, r.identifier);
    char text[256];
    if (chroma) {
      std::snprintf(text, sizeof text, "%s: gray %d prints a* %.1f, b* %.1f (limit +-%.1f)", set,
                    chroma->gray, chroma->a, chroma->b, limits.grayChroma);
      lines.push_back(text);
    }
    if (ink) {
      std::snprintf(text, sizeof text, "%s: gray %d takes %.0f %% ink (limit %.0f %%)", set,
                    ink->gray, ink->totalInk, limits.totalInk);
      lines.push_back(text);
    }
  }
  return lines;
}

void WarnGrayRamps(const std::string& path) {
  for (const std::string& w : RampWarnings(GrayRamps(path), RampLimits()))
    std::printf("%s: warning: %s\n", path.c_str(), w.c_str());
}

RampLimits LimitsFromDescription(const std::string& jsonText) {
  RampLimits limits;
  const nlohmann::json j = nlohmann::json::parse(jsonText);
  if (j.is_object() && j.contains("limits") && j["limits"].is_object()) {
    const nlohmann::json& l = j["limits"];
    if (l.contains("grayChroma")) limits.grayChroma = l["grayChroma"].get<double>();
    if (l.contains("totalInk")) limits.totalInk = l["totalInk"].get<double>();
  }
  return limits;
}

}  // namespace paramdb
