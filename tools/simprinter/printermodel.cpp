/*
 * Predicts the colour of a printed patch from its ink coverages, using a model read from JSON.
 * LoadPrinterModel checks the ranges that the arithmetic relies on and resamples each curve to the
 * fixed bands. Reflectance then widens the coverages by dot gain and mixes the spectra of all ink
 * overprints, and SpectrumToXyz weighs the result under D50. The three steps share one band grid,
 * so a change to it affects the kD50 table as well.
 */
#include "printermodel.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

namespace simprinter {
namespace {

// CIE D50 relative spectral power, 380 ... 730 nm.
constexpr Spectrum kD50 = {24.49, 29.87, 49.31, 56.51, 60.03, 57.82, 74.82,  87.25,  90.61,
                           91.37, 95.11, 91.96, 95.72, 96.61, 97.13, 102.10, 100.75, 102.32,
                           100.0, 97.74, 98.92, 93.50, 97.69, 99.27, 99.04,  95.72,  98.86,
                           95.67, 98.19, 103.0, 99.13, 87.38, 91.60, 92.89,  76.85,  86.51};

// The CIE 1931 colour matching functions as the multi-lobe Gaussian fit of
// Wyman, Sloan and Shirley (2013), close enough for a simulated instrument.
double Lobe(double nm, double mean, double below, double above) {
  // The lobe has a different width on each side of its mean; both halves reach 1 there, so the
  // curve has no step.
  const double t = (nm - mean) / (nm < mean ? below : above);
  return std::exp(-0.5 * t * t);
}
double XBar(double nm) {
  return 1.056 * Lobe(nm, 599.8, 37.9, 31.0) + 0.362 * Lobe(nm, 442.0, 16.0, 26.7) -
         0.065 * Lobe(nm, 501.1, 20.4, 26.2);
}
double YBar(double nm) {
  return 0.821 * Lobe(nm, 568.8, 46.9, 40.5) + 0.286 * Lobe(nm, 530.9, 16.3, 31.1);
}
double ZBar(double nm) {
  return 1.217 * Lobe(nm, 437.0, 11.8, 36.0) + 0.681 * Lobe(nm, 459.0, 26.0, 13.8);
}

// Illuminant times matching function per band, scaled so that the perfect
// reflector sums to the D50 white (96.422, 100, 82.521).
struct Weights {
  Spectrum x{}, y{}, z{};
  // Takes two passes, because the scale factors need the complete sums. Scaling each axis by
  // itself makes the white point exact even though the matching functions are a fit.
  Weights() {
    double sx = 0, sy = 0, sz = 0;
    for (int b = 0; b < kBands; ++b) {
      const double nm = kFirstNm + kStepNm * b;
      x[b] = kD50[b] * XBar(nm);
      y[b] = kD50[b] * YBar(nm);
      z[b] = kD50[b] * ZBar(nm);
      sx += x[b];
      sy += y[b];
      sz += z[b];
    }
    for (int b = 0; b < kBands; ++b) {
      x[b] *= 96.422 / sx;
      y[b] *= 100.0 / sy;
      z[b] *= 82.521 / sz;
    }
  }
};

// A spectrum from [[nm, value], ...] points (rising wavelengths), linear in
// between and flat beyond the ends.
bool SpectrumFromPoints(const nlohmann::json& points, double lo, double hi, Spectrum* out,
                        std::string* what) {
  if (!points.is_array() || points.empty()) {
    *what = "needs a list of [nm, value] points";
    return false;
  }
  std::vector<std::pair<double, double>> p;
  for (const auto& point : points) {
    if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number()) {
      *what = "points are [nm, value] pairs of numbers";
      return false;
    }
    const double nm = point[0].get<double>(), v = point[1].get<double>();
    // Strictly rising wavelengths also keep the divisor of the interpolation below above zero.
    if (!p.empty() && nm <= p.back().first) {
      *what = "wavelengths must rise";
      return false;
    }
    if (!(v >= lo && v <= hi)) {
      *what = "value " + std::to_string(v) + " is outside " + std::to_string(lo) + " ... " +
              std::to_string(hi);
      return false;
    }
    p.emplace_back(nm, v);
  }
  for (int b = 0; b < kBands; ++b) {
    const double nm = kFirstNm + kStepNm * b;
    // Ends at the last point at or below nm. Between [400, 0.2] and [500, 0.6], the band at 450 nm
    // gets t = 0.5 and the value 0.4.
    size_t k = 0;
    while (k + 1 < p.size() && p[k + 1].first <= nm) ++k;
    if (nm <= p.front().first) {
      (*out)[b] = p.front().second;
    } else if (k + 1 >= p.size()) {
      (*out)[b] = p.back().second;
    } else {
      const double t = (nm - p[k].first) / (p[k + 1].first - p[k].first);
      (*out)[b] = p[k].second + t * (p[k + 1].second - p[k].second);
    }
  }
  return true;
}

}  // namespace

// Gives -1 for an unknown name. The loader uses that to detect duplicates, and main to refuse a
// print with an ink the model lacks.
int PrinterModel::InkIndex(const std::string& name) const {
  for (size_t i = 0; i < inks.size(); ++i) {
    if (inks[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// The gain is what half coverage grows by: 0.5 with a gain of 0.15 becomes 0.5 + 4 * 0.15 * 0.25 =
// 0.65. Bare paper and full coverage stay unchanged.
double WithDotGain(double coverage, double gain) {
  return coverage + 4.0 * gain * coverage * (1.0 - coverage);
}

// Expects one coverage of 0 to 1 per ink, in the order of inks.
Spectrum PrinterModel::Reflectance(const std::vector<double>& coverage) const {
  const size_t n = inks.size();
  std::vector<double> a(n);
  for (size_t i = 0; i < n; ++i) a[i] = WithDotGain(coverage[i], inks[i].dotGain);
  const double power = 1.0 / yuleNielsen;
  Spectrum sum{};
  // Each bit pattern is one overprint, with bit i telling whether ink i is present. Its area is
  // the product of the shares, as if the dots fell independently: widened coverages 0.5 and 0.25
  // give 0.375 bare paper, 0.375 and 0.125 for the single inks and 0.125 for both, which sum to 1.
  for (uint32_t set = 0; set < (1u << n); ++set) {
    double area = 1;
    Spectrum density{};
    for (size_t i = 0; i < n; ++i) {
      if (set >> i & 1u) {
        area *= a[i];
        // Densities of overlapping inks add, which multiplies their transmittances.
        for (int b = 0; b < kBands; ++b) density[b] += inks[i].density[b];
      } else {
        area *= 1.0 - a[i];
      }
    }
    if (area == 0) continue;
    for (int b = 0; b < kBands; ++b) {
      // The average is taken over the 1/yuleNielsen powers and raised back at the end. With a
      // factor of 2, equal areas reflecting 0.64 and 0.04 give 0.5 * 0.8 + 0.5 * 0.2 = 0.5,
      // squared 0.25, darker than the plain mean of 0.34.
      sum[b] += area * std::pow(paper[b] * std::pow(10.0, -density[b]), power);
    }
  }
  Spectrum out{};
  for (int b = 0; b < kBands; ++b) out[b] = std::pow(sum[b], yuleNielsen);
  return out;
}

Xyz SpectrumToXyz(const Spectrum& reflectance) {
  // Built once, on the first call, and shared by all later ones.
  static const Weights w;
  Xyz out;
  for (int b = 0; b < kBands; ++b) {
    out.x += w.x[b] * reflectance[b];
    out.y += w.y[b] * reflectance[b];
    out.z += w.z[b] * reflectance[b];
  }
  return out;
}

std::optional<PrinterModel> LoadPrinterModel(const std::string& path, std::string* error) {
  std::ifstream file(path);
  if (!file) {
    *error = path + ": cannot open the printer model";
    return std::nullopt;
  }
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(file);
  } catch (const nlohmann::json::exception& e) {
    *error = path + ": " + e.what();
    return std::nullopt;
  }
  PrinterModel model;
  std::string what;
  auto fail = [&](const std::string& place, const std::string& fault) {
    *error = path + ": " + place + ": " + fault;
    return std::nullopt;
  };
  // The JSON exceptions are caught only around the parse, so from here on each value's type is
  // checked before it is read.
  if (!doc.is_object()) return fail("model", "must be an object");
  // SpectrumFromPoints sets what whenever it fails, so an empty what means the key itself is
  // missing. The density check below relies on the same rule.
  if (!doc.contains("paper") || !SpectrumFromPoints(doc["paper"], 0.01, 1.0, &model.paper, &what))
    return fail("paper", what.empty() ? "missing" : what);
  if (!doc.contains("yuleNielsen") || !doc["yuleNielsen"].is_number())
    return fail("yuleNielsen", "needs a number");
  model.yuleNielsen = doc["yuleNielsen"].get<double>();
  if (!(model.yuleNielsen >= 1.0 && model.yuleNielsen <= 10.0))
    return fail("yuleNielsen", "must be 1 ... 10");
  // The cap of 8 inks keeps Reflectance at no more than 256 overprints per patch.
  if (!doc.contains("inks") || !doc["inks"].is_array() || doc["inks"].empty() ||
      doc["inks"].size() > 8)
    return fail("inks", "needs a list of 1 to 8 inks");
  for (size_t i = 0; i < doc["inks"].size(); ++i) {
    const auto& j = doc["inks"][i];
    const std::string place = "inks[" + std::to_string(i) + "]";
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string())
      return fail(place, "needs a name");
    Ink ink;
    ink.name = j["name"].get<std::string>();
    if (model.InkIndex(ink.name) >= 0) return fail(place, "a second ink named " + ink.name);
    if (!j.contains("dotGain") || !j["dotGain"].is_number()) return fail(place, "needs dotGain");
    ink.dotGain = j["dotGain"].get<double>();
    // Up to 0.25 the widened coverage never falls as coverage rises and stays within 0 to 1. A
    // larger gain would push it above 1 near full coverage and make some overprint areas negative.
    if (!(ink.dotGain >= 0 && ink.dotGain <= 0.25))
      return fail(place + ".dotGain", "must be 0 ... 0.25 (the gain at half coverage)");
    if (!j.contains("density") || !SpectrumFromPoints(j["density"], 0.0, 4.0, &ink.density, &what))
      return fail(place + ".density", what.empty() ? "missing" : what);
    model.inks.push_back(ink);
  }
  return model;
}

}  // namespace simprinter
