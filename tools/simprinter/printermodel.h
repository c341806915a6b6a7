// The simulated printer's inks and paper: a Yule-Nielsen spectral Neugebauer
// model with dot gain. It stands in for a printer and a measuring instrument
// in the calibration loop; it is a model, not any real printer.
//
// For patch coverages a_i (the share of each ink's full dot):
//   gain:       a'_i = a_i + 4 g_i a_i (1 - a_i)       (g_i: gain at half coverage)
//   primaries:  R_S(l) = R_paper(l) * prod_{i in S} 10^(-D_i(l))   for each ink set S
//   areas:      w_S = prod_{i in S} a'_i * prod_{i not in S} (1 - a'_i)  (Demichel)
//   print:      R(l) = (sum_S w_S R_S(l)^(1/n))^n              (n: Yule-Nielsen factor)
// and the instrument reports XYZ under D50 for the 2 degree observer,
// normalised so that a perfect white reflector gives the D50 white.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace simprinter {

constexpr int kBands = 36;  // 380 ... 730 nm in 10 nm steps
constexpr int kFirstNm = 380, kStepNm = 10;
using Spectrum = std::array<double, kBands>;

struct Ink {
  std::string name;  // as dotprint names its planes ("cyan", "light magenta")
  double dotGain = 0;
  Spectrum density{};  // optical density of the solid ink, per band
};

struct PrinterModel {
  Spectrum paper{};  // reflectance 0 ... 1
  double yuleNielsen = 1;
  std::vector<Ink> inks;

  // Index of the ink named `name`, or -1.
  int InkIndex(const std::string& name) const;

  // The printed reflectance for coverages 0 ... 1, one per ink of `inks`.
  Spectrum Reflectance(const std::vector<double>& coverage) const;
};

// Reads a model file (JSON, docs/calibration.md). Nullopt with *error
// naming the file and the fault.
std::optional<PrinterModel> LoadPrinterModel(const std::string& path, std::string* error);

// Coverage after dot gain.
double WithDotGain(double coverage, double gain);

struct Xyz {
  double x = 0, y = 0, z = 0;  // Y of the perfect white reflector: 100
};
Xyz SpectrumToXyz(const Spectrum& reflectance);

}  // namespace simprinter
