/*
 * Recalibrates a printer description from measurements: it turns chart readings into one lightness
 * wedge per ink, inverts each wedge against the tone curve it was printed through, and writes the
 * resulting curves into the JSON description. It can also point a colour table at an ICC profile,
 * and build the database from the changed description. Without a description it stops after
 * reporting how far each ink is from a linear fall in L*. Command-line mistakes are reported with
 * exit code 2, whereas unusable files and data surface as std::runtime_error. The description is
 * changed only in memory until every edit has succeeded.
 */
#include "calibrate.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "cgatstable.h"
#include "commandline.h"
#include "dbbuild.h"
#include "dbdump.h"
#include "halftonebuild.h"
#include "halftonegen.h"
#include "jsonnode.h"
#include "scrambling.h"

namespace paramdb {
namespace {

constexpr const char* kHelp =
    "usage: paramdb calibrate DESCRIPTION.json [--measured WEDGE.ti3 --tone-table ID]\n"
    "                         [--profile PRINTER.icc --ink-table ID [--intent N]]\n"
    "                         -o NEW.json [--database NEW.db]\n"
    "       paramdb calibrate --measured WEDGE.ti3 [--limit DL]\n"
    "Reads the measured step wedge (a CGATS .ti3 of single-ink patches from 0 to\n"
    "100 %, as the chart reader or the simulated printer writes it) and replaces\n"
    "the curves of halftone tone-curve table ID with ones that make each ink's\n"
    "L* fall linearly in the input value, from the paper's to the solid ink's.\n"
    "The wedge must have been printed through that table's current curves.\n"
    "With --profile, colour table ID becomes the ICC generator's table of the\n"
    "printer profile (path relative to NEW.json's directory; --intent, default 1,\n"
    "relative colorimetric). Writes the new description to NEW.json and, with\n"
    "--database, builds it.\n"
    "Without a description it only reports how far each ink is from the target\n"
    "(exit 1 with --limit when an ink's largest difference is not below DL).\n";

// Readings are on a scale where white has Y = 100, while Little CMS expects Y = 1, hence the
// division. Lightness is relative to D50, so Y = 100 gives L* 100.
double LightnessOf(double x, double y, double z) {
  const cmsCIEXYZ xyz = {x / 100.0, y / 100.0, z / 100.0};
  cmsCIELab lab;
  cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
  return lab.L;
}

std::string Fixed(double v, int digits) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(digits);
  s << v;
  return s.str();
}

// Ids may be numbers or strings; base 0 lets "0x10" mean 16. Any other JSON type gives -1, which
// cannot match a table id from the command line, since those start at 0.
int64_t IdOf(const nlohmann::ordered_json& id) {
  if (id.is_number_integer()) return id.get<int64_t>();
  if (id.is_string()) return std::stoll(id.get<std::string>(), nullptr, 0);
  return -1;
}

}  // namespace

// Sorts the patches by how many inks they carry: none counts as paper, exactly one belongs to that
// ink's wedge, and overprints of two or more are passed over. Every returned wedge runs from input
// 0, the paper, to 1.0, the solid, in rising order, which LinearisedCurve and LargestDeviation
// rely on when they take the front and back as paper and solid.
std::vector<InkWedge> WedgesFromReadings(const cgats::Table& readings) {
  std::string error;
  const std::optional<cgats::DeviceValues> values = cgats::FindDeviceValues(readings, &error);
  if (!values) throw std::runtime_error(error);
  const std::vector<int>& device = values->fields;
  const int x = readings.Field("XYZ_X"), y = readings.Field("XYZ_Y"), z = readings.Field("XYZ_Z");
  const int lField = readings.Field("LAB_L");
  // Either source is enough. When both are present the measured LAB_L is used and XYZ is not read.
  if ((x < 0 || y < 0 || z < 0) && lField < 0)
    throw std::runtime_error("the readings have neither XYZ nor LAB values");
  const bool additive = values->additive;
  const size_t channels = device.size();
  // Lightness sums per channel and input value (in 1/10000 steps), and of the paper.
  std::vector<std::map<int, std::pair<double, int>>> sums(channels);
  double paper = 0;
  int paperCount = 0;
  for (size_t r = 0; r < readings.rows(); ++r) {
    std::vector<double> ink(channels);
    for (size_t c = 0; c < channels; ++c) {
      double v = 0;
      // Written as a negated range test so that NaN is refused as well.
      if (!readings.Number(r, device[c], &v) || !(v >= 0 && v <= 100))
        throw std::runtime_error("row " + std::to_string(r + 1) +
                                 ": device value outside 0 ... 100");
      // Additive device values count light, not ink: 100 becomes ink 0 and 30 becomes 0.7.
      ink[c] = (additive ? 100.0 - v : v) / 100.0;
    }
    double lightness = 0;
    if (lField >= 0) {
      if (!readings.Number(r, lField, &lightness))
        throw std::runtime_error("row " + std::to_string(r + 1) + ": LAB_L is not a number");
    } else {
      double xyz[3];
      const int xyzFields[3] = {x, y, z};
      for (int k = 0; k < 3; ++k) {
        if (!readings.Number(r, xyzFields[k], &xyz[k]))
          throw std::runtime_error("row " + std::to_string(r + 1) + ": XYZ is not a number");
      }
      lightness = LightnessOf(xyz[0], xyz[1], xyz[2]);
    }
    const size_t inked =
        static_cast<size_t>(std::count_if(ink.begin(), ink.end(), [](double v) { return v > 0; }));
    if (inked == 0) {
      paper += lightness;
      ++paperCount;
    } else if (inked == 1) {
      const size_t c = static_cast<size_t>(
          std::find_if(ink.begin(), ink.end(), [](double v) { return v > 0; }) - ink.begin());
      // The rounded integer key makes repeated patches share a cell and be averaged, even when
      // their text differs slightly: 33.333 and 33.334 % both become 3333. The map also returns
      // the steps in rising order, whatever the order of the chart's rows.
      auto& cell = sums[c][static_cast<int>(std::lround(ink[c] * 10000))];
      cell.first += lightness;
      ++cell.second;
    }
  }
  if (paperCount == 0) throw std::runtime_error("the readings have no paper (no-ink) patch");
  std::vector<InkWedge> wedges;
  for (size_t c = 0; c < channels; ++c) {
    if (sums[c].empty()) continue;
    InkWedge w;
    w.channel = static_cast<int>(c);
    // Gray device values print black (component 3); other inks in device order.
    w.component = channels == 1 ? 3 : static_cast<int>(c);
    // Every ink starts from the same averaged paper lightness, so a single paper patch serves all
    // wedges.
    w.inputs.push_back(0);
    w.lightness.push_back(paper / paperCount);
    for (const auto& [step, cell] : sums[c]) {
      w.inputs.push_back(step / 10000.0);
      w.lightness.push_back(cell.first / cell.second);
    }
    const std::string name = readings.fields()[static_cast<size_t>(device[c])];
    // Five values are the paper, three steps and the solid. Comparing with 1.0 exactly is sound
    // because the solid's key is 10000, and 10000 / 10000.0 has no rounding error.
    if (w.inputs.size() < 5 || w.inputs.back() != 1.0) {
      throw std::runtime_error(
          name + ": a wedge needs its solid patch and at least 3 steps between (got " +
          std::to_string(w.inputs.size()) + " values up to " + Fixed(100 * w.inputs.back(), 1) +
          " %)");
    }
    wedges.push_back(std::move(w));
  }
  if (wedges.empty()) throw std::runtime_error("the readings hold no single-ink patches");
  return wedges;
}

// Inverts the measured response and composes it with the current curve. If the wedge reaches about
// half its darkness at input 100 already, the new entry 128 takes the ink the current curve gives
// near 100. This holds only when `current` is the curve the wedge was printed through; with
// another one the correction would be applied to the wrong ink amounts.
std::array<int64_t, 256> LinearisedCurve(const std::array<int64_t, 256>& current,
                                         const InkWedge& wedge) {
  // Darkness 0 (paper) ... 4080 (solid), made non-decreasing, through the
  // wedge's points by the monotone cubic of the curve points.
  const double paper = wedge.lightness.front(), solid = wedge.lightness.back();
  // The difference is a divisor below, so a wedge without contrast, or with NaN at either end, has
  // to stop here.
  if (!(paper - solid > 1e-6))
    throw std::runtime_error("the solid ink is no darker than the paper");
  std::vector<std::pair<double, double>> points;
  double highest = 0;
  for (size_t k = 0; k < wedge.inputs.size(); ++k) {
    // The running maximum irons out measuring noise: darkness 0.40, 0.38, 0.45 becomes 0.40, 0.40,
    // 0.45. Without it the search below could not assume that darkness never falls.
    highest =
        std::max(highest, std::clamp((paper - wedge.lightness[k]) / (paper - solid), 0.0, 1.0));
    points.emplace_back(wedge.inputs[k] * 255.0, highest * 4080.0);
  }
  const std::array<int64_t, 256> darkness = CurveFromPoints(points);
  // Each input's target darkness, found between the two inputs that bracket
  // it, and the ink amount the current curve gives there.
  std::array<int64_t, 256> curve{};
  // j is not reset for each input: the targets rise and the darkness never falls, so one forward
  // walk finds all the brackets. It stops at 254 so that j + 1 remains a valid index.
  size_t j = 0;
  for (int i = 0; i < 256; ++i) {
    const double target = 16.0 * i;
    while (j < 254 && static_cast<double>(darkness[j + 1]) < target) ++j;
    double at = static_cast<double>(j);
    const double d0 = static_cast<double>(darkness[j]), d1 = static_cast<double>(darkness[j + 1]);
    // A wedge may reach full darkness before its last input. The search would then stop early, so
    // the end is pinned to keep the solid at the current curve's full amount.
    if (i == 255) {
      at = 255;
    } else if (d1 > d0) {
      // For i = 100 the target is 1600; if inputs 120 and 121 have darkness 1590 and 1610, `at`
      // becomes 120.5 and the ink is the mean of the current curve's two entries. On a flat
      // stretch `at` stays at j, which avoids a division by zero.
      at += std::clamp((target - d0) / (d1 - d0), 0.0, 1.0);
    }
    const size_t lo = static_cast<size_t>(std::floor(at));
    // At the top end `at` is exactly 255, and the limit keeps hi inside the array; its weight is
    // then 0.
    const size_t hi = std::min<size_t>(lo + 1, 255);
    const double t = at - static_cast<double>(lo);
    const double ink =
        static_cast<double>(current[lo]) * (1 - t) + static_cast<double>(current[hi]) * t;
    curve[static_cast<size_t>(i)] = std::lround(ink);
    // Keeps the new curve from falling even where the current one does.
    if (i > 0)
      curve[static_cast<size_t>(i)] =
          std::max(curve[static_cast<size_t>(i)], curve[static_cast<size_t>(i - 1)]);
  }
  curve[0] = current[0];
  return curve;
}

// The target is a straight line in L*: with paper at 95 and solid at 15, input 0.5 should measure
// 55, so a reading of 48 deviates by 7. Both ends lie on the line by definition and add nothing.
double LargestDeviation(const InkWedge& wedge) {
  const double paper = wedge.lightness.front(), solid = wedge.lightness.back();
  double largest = 0;
  for (size_t k = 0; k < wedge.inputs.size(); ++k) {
    const double target = paper + (solid - paper) * wedge.inputs[k];
    largest = std::max(largest, std::abs(wedge.lightness[k] - target));
  }
  return largest;
}

namespace {

// The pointer refers into `description`, so edits through it change the document itself; it must
// not be kept once the list gains or loses entries. The first table with the id wins, and null
// means that the list or the id is absent.
nlohmann::ordered_json* FindTable(nlohmann::ordered_json& description, const char* list,
                                  int64_t id) {
  if (!description.contains(list) || !description[list].is_array()) return nullptr;
  for (auto& table : description[list]) {
    if (table.is_object() && table.contains("id") && IdOf(table["id"]) == id) return &table;
  }
  return nullptr;
}

// Replaces the curves of the wedges' components in tone-curve table `id`.
void ApplyToneCurves(nlohmann::ordered_json& description, int64_t id,
                     const std::vector<InkWedge>& wedges) {
  nlohmann::ordered_json* table = FindTable(description, "halftoneTables", id);
  if (table == nullptr || !table->contains("toneCurves") ||
      !(*table)["toneCurves"].contains("curves") || !(*table)["toneCurves"]["curves"].is_array()) {
    throw std::runtime_error("no halftone table " + std::to_string(id) + " with toneCurves");
  }
  nlohmann::ordered_json& curves = (*table)["toneCurves"]["curves"];
  for (const InkWedge& w : wedges) {
    nlohmann::ordered_json* entry = nullptr;
    for (size_t k = 0; k < curves.size(); ++k) {
      auto& curve = curves[k];
      // An entry that names no component stands for the one at its position in the list. The loop
      // does not stop at a match, so the last matching entry is the one replaced.
      const int64_t component =
          curve.contains("component") ? IdOf(curve["component"]) : static_cast<int64_t>(k);
      if (component == w.component) entry = &curve;
    }
    if (entry == nullptr) {
      throw std::runtime_error("halftone table " + std::to_string(id) +
                               " has no tone curve for component " + std::to_string(w.component));
    }
    // JsonNode is given plain json here, not the order-keeping type, so the entry is converted by
    // way of its text.
    const nlohmann::json plain = nlohmann::json::parse(entry->dump());
    const std::array<int64_t, 256> current = ToneCurveFromJson(
        JsonNode(plain, "tone curve of component " + std::to_string(w.component)));
    // The entry is built anew with only its component and 256 explicit values, so whatever form
    // the old curve was written in cannot linger beside them. An entry without a component keeps
    // relying on its position.
    nlohmann::ordered_json replaced;
    if (entry->contains("component")) replaced["component"] = (*entry)["component"];
    replaced["values"] = LinearisedCurve(current, w);
    *entry = replaced;
  }
}

// Makes colour table `id` the ICC generator's table of `profile`.
void ApplyProfile(nlohmann::ordered_json& description, int64_t id, const std::string& profile,
                  int intent) {
  nlohmann::ordered_json* table = FindTable(description, "colorTables", id);
  if (table == nullptr) throw std::runtime_error("no colour table " + std::to_string(id));
  int inks = 4;
  // The ink count is the one setting carried over from an existing "generate" object; the object
  // as a whole is replaced below.
  if (table->contains("generate") && (*table)["generate"].contains("inks"))
    inks = (*table)["generate"]["inks"].get<int>();
  if (inks < 4) inks = 4;  // the generator makes tables of four to seven inks
  // The table is now described by its generator settings, so the channels listed for the old one
  // are removed.
  table->erase("channels");
  (*table)["generate"] = {{"profile", profile}, {"inks", inks}, {"intent", intent}};
}

}  // namespace

// Returns 0 on success, 1 when a report exceeds --limit and 2 for a faulty command line; file and
// data errors are thrown to the caller.
int Calibrate(const std::vector<std::string>& args) {
  std::string measured, output, database, profile, input;
  std::optional<int64_t> toneTable, inkTable;
  double limit = -1;
  int intent = 1;
  bool help = false;
  // Options without a short letter are numbered from cli::kLongOnly, which keeps their keys
  // distinct from 'h' and 'o' in the switch.
  enum { kMeasured = cli::kLongOnly, kToneTable, kDatabase, kProfile, kInkTable, kIntent, kLimit };
  const std::vector<cli::OptionDef> options = {
      {"help", 'h', false},        {"measured", kMeasured, true},  {"tone-table", kToneTable, true},
      {"profile", kProfile, true}, {"ink-table", kInkTable, true}, {"intent", kIntent, true},
      {"limit", kLimit, true},     {"database", kDatabase, true},  {"output", 'o', true}};
  std::string error;
  const bool parsed = cli::ParseCommandLine(
      args, options,
      [&](int key, const std::string& value, std::string* why) {
        long long number = 0;
        switch (key) {
          case 'h':
            help = true;
            return true;
          case kMeasured:
            measured = value;
            return true;
          case kProfile:
            profile = value;
            return true;
          case kDatabase:
            database = value;
            return true;
          case 'o':
            output = value;
            return true;
          case kToneTable:
          case kInkTable:
            if (!cli::ParseWholeNumber(value, 0, 0xFFFFFFFFLL, &number, true)) {
              *why = "expects a table id";
              return false;
            }
            (key == kToneTable ? toneTable : inkTable) = number;
            return true;
          case kIntent:
            if (!cli::ParseWholeNumber(value, 0, 3, &number)) {
              *why = "expects a rendering intent 0 ... 3";
              return false;
            }
            intent = static_cast<int>(number);
            return true;
          // Only --limit is left for this branch, so a new option needs its own case above or its
          // value would be read as a limit. The starting value of -1 means that no limit was
          // given.
          default:
            if (!cli::ParseDecimalNumber(value, &limit) || !(limit > 0)) {
              *why = "expects a lightness difference above 0";
              return false;
            }
            return true;
        }
      },
      [&](const std::string& operand, std::string* why) {
        if (!input.empty()) {
          *why = "one description at a time: \"" + input + "\", then \"" + operand + "\"";
          return false;
        }
        input = operand;
        return true;
      },
      &error);
  // Tested before any error is reported, so once --help has been seen it wins over mistakes
  // elsewhere on the line.
  if (help) {
    std::cout << kHelp;
    return 0;
  }
  const bool reportOnly = input.empty();
  // These rules form one chain, so the first one broken gives the message. Code further down
  // relies on them when it dereferences toneTable and inkTable unchecked.
  if (parsed) {
    if (reportOnly && (measured.empty() || !profile.empty())) {
      error = "names no description (only --measured may stand alone)";
    } else if (!reportOnly && limit > 0) {
      error = "--limit only goes with --measured alone";
    } else if (!reportOnly && measured.empty() && profile.empty()) {
      error = "has nothing to do: --measured or --profile";
    } else if (!reportOnly && output.empty()) {
      error = "needs -o NEW.json";
    } else if (!measured.empty() && !reportOnly && !toneTable) {
      error = "--measured needs --tone-table";
    } else if (!profile.empty() && !inkTable) {
      error = "--profile needs --ink-table";
    }
  }
  if (!parsed || !error.empty()) {
    std::cerr << "paramdb calibrate: " << error << "\n(paramdb calibrate --help shows the usage)\n";
    return 2;
  }
  std::vector<InkWedge> wedges;
  double largest = 0;
  if (!measured.empty()) {
    const std::optional<cgats::Table> readings = cgats::Table::Load(measured, &error);
    if (!readings) throw std::runtime_error(error);
    try {
      wedges = WedgesFromReadings(*readings);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(measured + ": " + e.what());
    }
    // Looked up again for the column names alone. WedgesFromReadings has already thrown if there
    // are no device values, so the result can be dereferenced.
    const std::vector<int> device = cgats::FindDeviceValues(*readings, &error)->fields;
    for (const InkWedge& w : wedges) {
      std::cout << readings->fields()[static_cast<size_t>(device[static_cast<size_t>(w.channel)])]
                << " (component " << w.component << "): L* " << Fixed(w.lightness.front(), 2)
                << " ... " << Fixed(w.lightness.back(), 2) << " in " << w.inputs.size()
                << " steps, largest deviation from the linear target "
                << Fixed(LargestDeviation(w), 2) << "\n";
      largest = std::max(largest, LargestDeviation(w));
    }
  }
  if (reportOnly) {
    // The limit itself counts as a failure: with --limit 2, a deviation of exactly 2 returns 1.
    // Without a limit the report always returns 0.
    if (limit > 0 && largest >= limit) {
      std::cout << "not within " << Fixed(limit, 2) << " L* of the target\n";
      return 1;
    }
    return 0;
  }

  std::ifstream file(input, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + input);
  nlohmann::ordered_json description;
  try {
    description = nlohmann::ordered_json::parse(file);
  } catch (const nlohmann::json::parse_error& e) {
    throw std::runtime_error(input + ": " + e.what());
  }
  // Both edits run before the output is opened, so an unknown table id or an unusable curve leaves
  // an existing NEW.json untouched.
  try {
    if (!wedges.empty()) ApplyToneCurves(description, *toneTable, wedges);
    if (!profile.empty()) ApplyProfile(description, *inkTable, profile, intent);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(input + ": " + e.what());
  }
  std::ofstream out(output, std::ios::binary);
  out << PrettyJson(description);
  // The flush forces buffered text out while the result can still be checked; a file that could
  // not be opened is caught here as well.
  if (!out.flush()) throw std::runtime_error(output + ": cannot write the description");
  out.close();
  std::cout << "description: " << output << "\n";
  if (!database.empty()) {
    // Relative profile paths are read from the new description's directory.
    const std::string dir = std::filesystem::path(output).parent_path().string();
    // The database is built from the edited description in memory, after NEW.json is complete. If
    // the build throws, the new description stays on disk.
    BuildDatabase(nlohmann::json::parse(description.dump()), dir, Scrambler()).WriteFile(database);
    std::cout << "database: " << database << "\n";
  }
  return 0;
}

}  // namespace paramdb
