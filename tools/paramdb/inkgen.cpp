// Generators of colour table grids.
#include "inkgen.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "color/tonecurves.h"
#include "tools/dotprint/inkpalette.h"

namespace paramdb {
namespace {

uint8_t ToByte(double v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

size_t GridIndex(size_t g, size_t i0, size_t i1, size_t i2) { return (i0 * g + i1) * g + i2; }

PlanarGrid EmptyGrid(uint32_t channels, size_t g) {
  return PlanarGrid(channels, std::vector<uint8_t>(g * g * g, 0));
}

void CheckInks(uint32_t inks) {
  if (inks != 4 && inks != 6 && inks != 7) throw std::invalid_argument("inks must be 4, 6 or 7");
}

// Writes cyan, magenta, yellow and black amounts (0 ... 1) as 4, 6 or 7 ink
// channels at grid index p.
// Coverages of the ink channels for cyan, magenta, yellow and black amounts:
// with 6 and 7 inks the light inks take the light end (LightInkSplit).
std::array<double, 8> SplitInks(uint32_t inks, double c, double m, double y, double k) {
  std::array<double, 8> a{};
  a[2] = y;
  if (inks == 4) {
    a[0] = c;
    a[1] = m;
    a[3] = k;
    return a;
  }
  std::tie(a[0], a[4]) = LightInkSplit(c);
  std::tie(a[1], a[5]) = LightInkSplit(m);
  if (inks == 7) {
    std::tie(a[3], a[6]) = LightInkSplit(k);
  } else {
    a[3] = k;
  }
  return a;
}

void StoreInks(PlanarGrid& grid, size_t p, uint32_t inks, double c, double m, double y, double k) {
  const std::array<double, 8> a = SplitInks(inks, c, m, y, k);
  for (uint32_t ch = 0; ch < inks; ++ch) grid[ch][p] = ToByte(a[ch]);
}

struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformCloser {
  void operator()(void* p) const { cmsDeleteTransform(p); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using TransformPtr = std::unique_ptr<void, TransformCloser>;

ProfilePtr OpenProfile(const std::string& path) {
  ProfilePtr profile(cmsOpenProfileFromFile(path.c_str(), "r"));
  if (!profile) throw std::runtime_error("cannot read the ICC profile " + path);
  return profile;
}

void CheckIntent(uint32_t intent) {
  if (intent > 3) throw std::invalid_argument("intent must be 0 ... 3");
}

// ---- the balanced ink model -------------------------------------------------

// The colour library's default cmy table (used when the set's format asks
// for none other) gives each RGB component its ink level before the table
// lookup; the model reads the library's own copy.
using chromexa::kDefaultCmyTable;

// The RGB component (0 ... 255, fractional) that the default cmy table turns
// into table coordinate `level`: the table read backwards, a run of equal
// entries standing for its middle, and the two ends kept so that paper stays
// paper and black black.
double DefaultCmyInput(double level) {
  const double want = 255 - level;  // the cmy table's output for that coordinate
  if (want >= 255) return 0;
  if (want <= 0) return 255;
  // Points (entry value, middle of its run of inputs), values falling.
  double prevValue = 255, prevInput = 0;
  for (int v = 0; v < 256;) {
    int end = v;
    while (end + 1 < 256 && kDefaultCmyTable[end + 1] == kDefaultCmyTable[v]) ++end;
    const double value = kDefaultCmyTable[v];
    const double input = v == 0 ? 0 : end == 255 ? 255 : (v + end) / 2.0;
    if (value <= want) {
      return value == prevValue
                 ? input
                 : prevInput + (input - prevInput) * (prevValue - want) / (prevValue - value);
    }
    prevValue = value, prevInput = input;
    v = end + 1;
  }
  return 255;
}

double SrgbDecode(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double SrgbEncode(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

std::array<double, 3> LinearInk(size_t channel) {
  const inkpalette::InkColor ink = inkpalette::kInkColors[channel];
  return {SrgbDecode(ink.r / 255.0), SrgbDecode(ink.g / 255.0), SrgbDecode(ink.b / 255.0)};
}

double Luminance(const std::array<double, 3>& linear) {
  return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
}

// How a dark ink and its light ink share one colour amount x (0 ... 1). Along
// the path, light ink rises alone to kLightInkPeak, then the dark ink rises to
// full while the light ink falls as 1 - dark², slowly at first: slow enough
// that every RGB channel of the print keeps darkening (the light ink dropping
// out never gives back more than the dark ink adds). x is the print's
// optical density along the path over that of the full dark ink, so equal
// steps of x are about equal steps of darkness and the solver never meets a
// flat stretch.
class LightDarkPath {
 public:
  LightDarkPath(size_t dark, size_t light, const DotPlacement& placement,
                double peak = kLightInkPeak)
      : peak_(peak) {
    std::array<double, 8> coverage{};
    for (size_t i = 0; i <= kSteps; ++i) {
      std::tie(coverage[dark], coverage[light]) = AtPathPoint(2.0 * i / kSteps);
      density_[i] = -std::log(Luminance(PrintedLinear(coverage, placement)));
    }
    for (size_t i = 1; i <= kSteps; ++i) density_[i] /= density_[kSteps];
  }

  // Dark and light coverage for amount x.
  std::pair<double, double> Split(double x) const {
    x = std::clamp(x, 0.0, 1.0);
    const size_t i = static_cast<size_t>(std::upper_bound(density_.begin(), density_.end(), x) -
                                         density_.begin());
    if (i > kSteps) return AtPathPoint(2);
    const double lo = density_[i - 1], hi = density_[i];
    const double t = hi > lo ? (x - lo) / (hi - lo) : 0;
    return AtPathPoint(2.0 * (static_cast<double>(i - 1) + t) / kSteps);
  }

 private:
  static constexpr size_t kSteps = 2048;

  // Point u (0 ... 2) of the path: light alone up to 1, then the dark ink.
  std::pair<double, double> AtPathPoint(double u) const {
    if (u <= 1) return {0.0, peak_ * u};
    const double dark = std::min(1.0, u - 1);
    return {dark, peak_ * (1 - dark * dark)};
  }

  double peak_;
  std::array<double, kSteps + 1> density_{};
};

// The light/dark paths of one colour for a light-ink peak that falls with
// the black amount k, from kLightInkPeak without black to `peakAtBlack` at
// full black: in dark colours the dark ink takes over early, so shadows print
// with the dark ink rather than with a light one alone. Paths are kept at
// kLevels black amounts and their splits blended between the two nearest;
// with the peak kept at every black amount there is one path.
class FadingPath {
 public:
  FadingPath(size_t dark, size_t light, const DotPlacement& placement, double peakAtBlack) {
    const size_t count = peakAtBlack == kLightInkPeak ? 1 : kLevels + 1;
    for (size_t i = 0; i < count; ++i) {
      const double k = count == 1 ? 0 : static_cast<double>(i) / kLevels;
      paths_.emplace_back(dark, light, placement,
                          kLightInkPeak + (peakAtBlack - kLightInkPeak) * k);
    }
  }

  std::pair<double, double> Split(double x, double k) const {
    if (paths_.size() == 1) return paths_[0].Split(x);
    const double at = std::clamp(k, 0.0, 1.0) * kLevels;
    const size_t i = std::min(static_cast<size_t>(at), kLevels - 1);
    const double w = at - static_cast<double>(i);
    const auto [dark0, light0] = paths_[i].Split(x);
    const auto [dark1, light1] = paths_[i + 1].Split(x);
    return {dark0 + w * (dark1 - dark0), light0 + w * (light1 - light0)};
  }

 private:
  static constexpr size_t kLevels = 16;
  std::vector<LightDarkPath> paths_;
};

// Cyan, magenta, yellow and black amounts as coverages of the 4, 6 or 7 ink
// channels, and what they print.
class InkModel {
 public:
  explicit InkModel(uint32_t inks, const DotPlacement& placement = {},
                    double lightPeakAtBlack = kLightInkPeak)
      : inks_(inks),
        placement_(placement),
        cyan_(0, 4, placement, lightPeakAtBlack),
        magenta_(1, 5, placement, lightPeakAtBlack),
        black_(3, 6, placement) {}

  uint32_t inks() const { return inks_; }
  const DotPlacement& placement() const { return placement_; }

  std::array<double, 8> Coverages(double c, double m, double y, double k) const {
    std::array<double, 8> a{};
    c = std::clamp(c, 0.0, 1.0);
    m = std::clamp(m, 0.0, 1.0);
    k = inks_ == 3 ? 0 : std::clamp(k, 0.0, 1.0);
    if (inks_ <= 4) {
      a[0] = c;
      a[1] = m;
      a[3] = k;
    } else {
      std::tie(a[0], a[4]) = cyan_.Split(c, k);
      std::tie(a[1], a[5]) = magenta_.Split(m, k);
      if (inks_ == 7) {
        std::tie(a[3], a[6]) = black_.Split(k);
      } else {
        a[3] = k;
      }
    }
    a[2] = std::clamp(y, 0.0, 1.0);
    return a;
  }

  std::array<double, 3> Printed(double c, double m, double y, double k) const {
    return PrintedLinear(Coverages(c, m, y, k), placement_);
  }

 private:
  uint32_t inks_;
  DotPlacement placement_;
  FadingPath cyan_, magenta_;
  LightDarkPath black_;
};

// The solver compares colours as logarithms of linear light, so that dark
// colours weigh as much as light ones; the offset keeps the solid primaries'
// zero channels finite.
constexpr double kLogOffset = 1e-3;

std::array<double, 3> LogOf(const std::array<double, 3>& linear) {
  return {std::log(linear[0] + kLogOffset), std::log(linear[1] + kLogOffset),
          std::log(linear[2] + kLogOffset)};
}

// The printable colour aimed at for each RGB input: tetrahedral interpolation,
// in sRGB code values, of what the printer gives at the cube's corners. The
// gray diagonal runs from paper white to a neutral black, so grays stay gray,
// and each primary and secondary ends at its solid ink colour.
class TargetMap {
 public:
  explicit TargetMap(const InkModel& model) {
    for (int corner = 1; corner < 8; ++corner) {
      // Bit 2 red, bit 1 green, bit 0 blue; a component of 0 is full ink.
      const std::array<double, 3> lin =
          model.Printed(corner & 4 ? 0 : 1, corner & 2 ? 0 : 1, corner & 1 ? 0 : 1, 0);
      for (int ch = 0; ch < 3; ++ch) corners_[corner][ch] = SrgbEncode(lin[ch]);
    }
    // Black: full black ink over half of each colour ink, made neutral at its
    // luminance; without black ink the darkest channel of all three colour
    // inks, so that a neutral stays within reach.
    if (model.inks() == 3) {
      const std::array<double, 3> deep = model.Printed(1, 1, 1, 0);
      corners_[0].fill(SrgbEncode(std::min({deep[0], deep[1], deep[2]})));
    } else {
      corners_[0].fill(
          SrgbEncode(Luminance(PrintedLinear({0.5, 0.5, 0.5, 1, 0, 0, 0, 0}, model.placement()))));
    }
  }

  // Linear-light RGB aimed at for input (r, g, b), each 0 ... 1.
  std::array<double, 3> Linear(double r, double g, double b) const {
    const double u[3] = {r, g, b};
    int order[3] = {0, 1, 2};  // components from largest to smallest
    std::sort(order, order + 3, [&](int x, int y) { return u[x] > u[y]; });
    const int first = 4 >> order[0], second = first | 4 >> order[1];
    const double w[4] = {u[order[2]], u[order[1]] - u[order[2]], u[order[0]] - u[order[1]],
                         1 - u[order[0]]};
    const int vertex[4] = {7, second, first, 0};
    std::array<double, 3> out{};
    for (int ch = 0; ch < 3; ++ch) {
      double code = 0;
      for (int i = 0; i < 4; ++i) code += w[i] * corners_[vertex[i]][ch];
      out[ch] = SrgbDecode(code);
    }
    return out;
  }

 private:
  std::array<std::array<double, 3>, 8> corners_{};  // corner 7 (white) is paper
};

// Black for the gray part of a colour (1 - its largest RGB component): none
// up to 35 %, then a share of the density of that gray that grows along a
// smooth step until black ink alone gives all of it but what the colour inks
// add to the deepest black. Rising without a kink into full black, it keeps
// the colour inks under it from swinging between neighbouring grid points.
class BlackGeneration {
 public:
  BlackGeneration(const InkModel& model, const TargetMap& targets)
      : model_(model), targets_(targets) {
    maxShare_ = std::log(Luminance(model.Printed(0, 0, 0, 1))) / std::log(GrayLuminance(1));
  }

  double Amount(double gray) const {
    constexpr double kStart = 0.35;
    if (gray <= kStart || model_.inks() == 3) return 0;
    const double t = (gray - kStart) / (1 - kStart);
    const double share = maxShare_ * std::pow(t * t * (3 - 2 * t), 1.5);
    const double wanted = std::exp(share * std::log(GrayLuminance(gray)));
    // The black amount whose print has that luminance: it darkens steadily
    // with the amount, dark and light black ink together.
    double lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
      const double mid = (lo + hi) / 2;
      (Luminance(model_.Printed(0, 0, 0, mid)) > wanted ? lo : hi) = mid;
    }
    return gray >= 1 ? 1 : (lo + hi) / 2;
  }

 private:
  double GrayLuminance(double gray) const {
    return Luminance(targets_.Linear(1 - gray, 1 - gray, 1 - gray));
  }

  const InkModel& model_;
  const TargetMap& targets_;
  double maxShare_;
};

// Cyan, magenta and yellow amounts (0 ... 1) that print `target` with black
// amount k: damped Gauss-Newton on the logarithms, held inside the unit cube,
// from the starting amounts `start`. Outside the printable range it ends at
// the nearest printable colour.
std::array<double, 3> SolveInks(const InkModel& model, const std::array<double, 3>& target,
                                double k, std::array<double, 3> start) {
  const std::array<double, 3> goal = LogOf(target);
  const auto residual = [&](const std::array<double, 3>& p) {
    const std::array<double, 3> got = LogOf(model.Printed(p[0], p[1], p[2], k));
    return std::array<double, 3>{got[0] - goal[0], got[1] - goal[1], got[2] - goal[2]};
  };
  const auto cost = [](const std::array<double, 3>& r) {
    return r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
  };
  std::array<double, 3> p = start;
  std::array<double, 3> r = residual(p);
  double e = cost(r), lambda = 1e-3;
  for (int iteration = 0; iteration < 60 && e > 1e-14; ++iteration) {
    double jac[3][3];  // jac[channel][ink]
    for (int i = 0; i < 3; ++i) {
      constexpr double kStep = 1e-6;
      std::array<double, 3> q = p;
      const double h = q[i] + kStep <= 1 ? kStep : -kStep;
      q[i] += h;
      const std::array<double, 3> rq = residual(q);
      for (int ch = 0; ch < 3; ++ch) jac[ch][i] = (rq[ch] - r[ch]) / h;
    }
    double a[3][3] = {}, g[3] = {};
    for (int i = 0; i < 3; ++i) {
      for (int ch = 0; ch < 3; ++ch) g[i] += jac[ch][i] * r[ch];
      for (int j = 0; j < 3; ++j) {
        for (int ch = 0; ch < 3; ++ch) a[i][j] += jac[ch][i] * jac[ch][j];
      }
    }
    bool improved = false;
    for (int attempt = 0; attempt < 12 && !improved; ++attempt) {
      double m[3][3];
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[i][j] = a[i][j] + (i == j ? lambda * (a[i][i] + 1e-9) : 0);
      }
      const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
      if (det == 0) {
        lambda *= 10;
        continue;
      }
      // Cramer's rule for m * step = -g.
      std::array<double, 3> q{};
      for (int i = 0; i < 3; ++i) {
        double n[3][3];
        for (int row = 0; row < 3; ++row) {
          for (int col = 0; col < 3; ++col) n[row][col] = col == i ? -g[row] : m[row][col];
        }
        const double di = n[0][0] * (n[1][1] * n[2][2] - n[1][2] * n[2][1]) -
                          n[0][1] * (n[1][0] * n[2][2] - n[1][2] * n[2][0]) +
                          n[0][2] * (n[1][0] * n[2][1] - n[1][1] * n[2][0]);
        q[i] = std::clamp(p[i] + di / det, 0.0, 1.0);
      }
      const std::array<double, 3> rq = residual(q);
      const double eq = cost(rq);
      if (eq < e) {
        p = q, r = rq, e = eq;
        lambda = std::max(lambda / 10, 1e-9);
        improved = true;
      } else {
        lambda *= 10;
      }
    }
    if (!improved) break;
  }
  return p;
}

// The table byte whose tone curve gives coverage a (0 ... 1): the curve read
// backwards with linear interpolation between its entries.
double CurveInput(const ToneCurve& curve, double a) {
  const double want = std::clamp(a, 0.0, 1.0) * static_cast<double>(curve[255]);
  if (want <= static_cast<double>(curve[0])) return 0;
  for (size_t v = 1; v < 256; ++v) {
    const auto hi = static_cast<double>(curve[v]);
    if (hi >= want) {
      const auto lo = static_cast<double>(curve[v - 1]);
      return static_cast<double>(v - 1) + (hi > lo ? (want - lo) / (hi - lo) : 1.0);
    }
  }
  return 255;
}

ToneCurve LinearCurve() {
  ToneCurve curve{};
  for (size_t i = 0; i < 256; ++i) curve[i] = static_cast<int64_t>(16 * i);
  return curve;
}

// One curve per channel: those given, checked, then linear ones.
std::vector<ToneCurve> CheckedCurves(const std::vector<ToneCurve>& toneCurves, uint32_t channels) {
  if (toneCurves.size() > channels) throw std::invalid_argument("more tone curves than inks");
  std::vector<ToneCurve> curves(channels, LinearCurve());
  for (size_t i = 0; i < toneCurves.size(); ++i) {
    const ToneCurve& c = toneCurves[i];
    if (c[0] != 0 || c[255] <= 0) throw std::invalid_argument("a tone curve runs up from 0");
    for (size_t v = 1; v < 256; ++v) {
      if (c[v] < c[v - 1]) throw std::invalid_argument("a tone curve must not fall");
    }
    curves[i] = c;
  }
  return curves;
}

}  // namespace

std::vector<uint8_t> DefaultGridLevels(uint32_t gridPoints) {
  if (gridPoints < 2 || gridPoints > 64)
    throw std::invalid_argument("grid points must be 2 ... 64");
  std::vector<uint8_t> levels(gridPoints);
  for (uint32_t i = 0; i < gridPoints; ++i) {
    levels[i] = gridPoints == 17
                    ? static_cast<uint8_t>(std::min(255u, 16 * i))
                    : static_cast<uint8_t>((255 * i + (gridPoints - 1) / 2) / (gridPoints - 1));
  }
  return levels;
}

std::pair<double, double> LightInkSplit(double x) {
  x = std::clamp(x, 0.0, 1.0);
  constexpr double kStart = 0.3;  // where the dark ink begins
  if (x <= kStart) return {0.0, x / kLightDensity};
  const double t = (x - kStart) / (1 - kStart);
  const double dark = x * t * t * (3 - 2 * t);
  return {dark, std::min(1.0, (x - dark) / kLightDensity)};
}

PlanarGrid AnalyticInkGrid(uint32_t inks, const std::vector<uint8_t>& levels) {
  CheckInks(inks);
  const size_t g = levels.size();
  PlanarGrid grid = EmptyGrid(inks, g);
  for (size_t i0 = 0; i0 < g; ++i0) {
    for (size_t i1 = 0; i1 < g; ++i1) {
      for (size_t i2 = 0; i2 < g; ++i2) {
        const double c0 = 1 - levels[i0] / 255.0;
        const double m0 = 1 - levels[i1] / 255.0;
        const double y0 = 1 - levels[i2] / 255.0;
        // Black replaces the gray part of dark colours only, so that light
        // tints stay free of black dots; some colour ink stays under black
        // for a deeper, neutral black.
        const double gray = std::min({c0, m0, y0});
        const double k = gray <= 0.35 ? 0 : std::pow((gray - 0.35) / 0.65, 1.3);
        const double under = 0.7 * k;
        StoreInks(grid, GridIndex(g, i0, i1, i2), inks, c0 - under, m0 - under, y0 - under, k);
      }
    }
  }
  return grid;
}

std::array<double, 3> PrintedLinear(const std::array<double, 8>& coverage,
                                    const DotPlacement& placement) {
  if (placement.stacked > 0xFF) throw std::invalid_argument("stacked inks are channels 0-7");
  std::array<bool, 8> placed{};
  for (uint32_t c = 0; c < 8; ++c) placed[c] = (placement.stacked >> c & 1) != 0;
  for (const auto& pair : placement.apart) {
    for (const uint32_t c : pair) {
      if (c > 7 || placed[c])
        throw std::invalid_argument("dots kept apart pair distinct inks 0-7 of no stack");
      placed[c] = true;
    }
  }
  std::array<double, 3> out = {1, 1, 1};
  for (size_t i = 0; i < 8; ++i) {
    if (coverage[i] <= 0 || placed[i]) continue;
    const std::array<double, 3> color = LinearInk(i);
    for (int ch = 0; ch < 3; ++ch) out[ch] *= 1 - std::min(coverage[i], 1.0) * (1 - color[ch]);
  }
  // A pair kept apart: each ink alone on its own share of the paper, one on
  // the other only where the two together need more than all of it.
  for (const auto& pair : placement.apart) {
    const double a = std::clamp(coverage[pair[0]], 0.0, 1.0);
    const double b = std::clamp(coverage[pair[1]], 0.0, 1.0);
    const double both = std::max(0.0, a + b - 1);
    const std::array<double, 3> ca = LinearInk(pair[0]), cb = LinearInk(pair[1]);
    for (int ch = 0; ch < 3; ++ch) {
      out[ch] *= 1 - a * (1 - ca[ch]) - b * (1 - cb[ch]) + both * (1 - ca[ch]) * (1 - cb[ch]);
    }
  }
  // Stacked inks: each covers a stretch of one order of the pixels, from its
  // start (or, reversed, from its end); between two ends of stretches the
  // same inks lie on each other.
  if ((placement.reversed & ~placement.stacked) != 0)
    throw std::invalid_argument("reversed inks are stacked inks");
  if ((placement.pairs & ~placement.stacked) != 0 || (placement.pairs & placement.reversed) != 0)
    throw std::invalid_argument("inks printing dot pairs are stacked inks, not reversed");
  // One dot of a pair, as the preview counts it (the methods' middle level).
  constexpr double kHalfDot = 128.0 / 255;
  std::array<double, 26> ends{};
  size_t n = 0;
  ends[n++] = 0;
  ends[n++] = 1;
  std::array<double, 8> from{}, to{}, both{};
  for (size_t i = 0; i < 8; ++i) {
    if ((placement.stacked >> i & 1) == 0) continue;
    const double c = std::clamp(coverage[i], 0.0, 1.0);
    if ((placement.pairs >> i & 1) != 0) {
      // The first dots cover kHalfDot of each pixel up to `to`, the second
      // ones the rest of each pixel up to `both`.
      to[i] = std::min(1.0, c / kHalfDot);
      both[i] = std::max(0.0, (c - kHalfDot) / (1 - kHalfDot));
      ends[n++] = to[i];
      ends[n++] = both[i];
      continue;
    }
    const bool back = (placement.reversed >> i & 1) != 0;
    from[i] = back ? 1 - c : 0;
    to[i] = back ? 1 : c;
    ends[n++] = back ? 1 - c : c;
  }
  if (placement.stacked != 0) {
    std::sort(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(n));
    std::array<double, 3> sum{};
    for (size_t k = 0; k + 1 < n; ++k) {
      const double share = ends[k + 1] - ends[k];
      if (share <= 0) continue;
      const double t = (ends[k] + ends[k + 1]) / 2;
      std::array<double, 3> layers = {1, 1, 1};
      for (size_t i = 0; i < 8; ++i) {
        if ((placement.stacked >> i & 1) == 0 || t < from[i] || t >= to[i]) continue;
        const std::array<double, 3> color = LinearInk(i);
        const bool whole = (placement.pairs >> i & 1) == 0 || t < both[i];
        for (int ch = 0; ch < 3; ++ch)
          layers[ch] *= whole ? color[ch] : 1 - kHalfDot * (1 - color[ch]);
      }
      for (int ch = 0; ch < 3; ++ch) sum[ch] += share * layers[ch];
    }
    for (int ch = 0; ch < 3; ++ch) out[ch] *= sum[ch];
  }
  return out;
}

ToneCurve GrayBalanceCurve(uint32_t channel, bool stacked) {
  if (channel > 2)
    throw std::invalid_argument("gray-balanced curves are for cyan, magenta, yellow");
  DotPlacement placement;
  if (stacked) placement.stacked = 0x7;
  const InkModel model(3, placement);
  const TargetMap targets(model);
  ToneCurve curve{};
  for (size_t level = 1; level < 256; ++level) {
    const double v = 1 - static_cast<double>(level) / 255;
    const std::array<double, 3> ink =
        SolveInks(model, targets.Linear(v, v, v), 0, {1 - v, 1 - v, 1 - v});
    const double a = model.Coverages(ink[0], ink[1], ink[2], 0)[channel];
    curve[level] = std::max(curve[level - 1], static_cast<int64_t>(std::lround(a * 4080)));
  }
  return curve;
}

PlanarGrid BalancedInkGrid(uint32_t inks, const std::vector<uint8_t>& levels,
                           const std::vector<ToneCurve>& toneCurves, bool defaultCmyTable,
                           double totalInk, const DotPlacement& placement,
                           double lightPeakAtBlack) {
  if (inks != 3) CheckInks(inks);
  if (!(lightPeakAtBlack >= 0 && lightPeakAtBlack <= kLightInkPeak))
    throw std::invalid_argument("the light inks' peak at full black is 0 ... 0.7");
  if (!(totalInk >= 100 && totalInk <= 700))
    throw std::invalid_argument("the total ink limit is 100 ... 700 %");
  // One point below the limit, for the rounding of the table bytes.
  const double limit = totalInk / 100 - 0.01;
  const uint32_t channels = inks == 3 ? 4 : inks;  // three inks: black stays 0
  const std::vector<ToneCurve> curves = CheckedCurves(toneCurves, channels);
  for (const auto& pair : placement.apart) {
    if (pair[0] >= channels || pair[1] >= channels)
      throw std::invalid_argument("a pair kept apart names an ink the table does not have");
  }
  if ((placement.stacked >> channels) != 0)
    throw std::invalid_argument("stacked inks name an ink the table does not have");
  (void)PrintedLinear({}, placement);  // refuses a malformed placement
  const InkModel model(inks, placement, lightPeakAtBlack);
  const TargetMap targets(model);
  const BlackGeneration black(model, targets);
  const size_t g = levels.size();
  PlanarGrid grid = EmptyGrid(channels, g);
  for (size_t i0 = 0; i0 < g; ++i0) {
    for (size_t i1 = 0; i1 < g; ++i1) {
      for (size_t i2 = 0; i2 < g; ++i2) {
        const auto input = [&](uint8_t level) {
          return (defaultCmyTable ? DefaultCmyInput(level) : level) / 255.0;
        };
        const double r = input(levels[i0]), gr = input(levels[i1]), b = input(levels[i2]);
        const size_t p = GridIndex(g, i0, i1, i2);
        if (r == 1 && gr == 1 && b == 1) continue;  // paper: no ink at all
        const double k = black.Amount(1 - std::max({r, gr, b}));
        const std::array<double, 3> ink =
            SolveInks(model, targets.Linear(r, gr, b), k, {1 - r, 1 - gr, 1 - b});
        const auto total = [](const std::array<double, 8>& v) {
          double sum = 0;
          for (const double x : v) sum += x;
          return sum;
        };
        std::array<double, 8> a = model.Coverages(ink[0], ink[1], ink[2], k);
        if (total(a) > limit && inks != 3) {
          // Over the limit black takes more of the gray part and cyan, magenta
          // and yellow are solved again for the same colour, so the print keeps
          // its colour (and a gray stays neutral): the least black that brings
          // the total under the limit, by bisection.
          const std::array<double, 3> target = targets.Linear(r, gr, b);
          double lo = k, hi = 1;
          std::array<double, 3> inkAt = SolveInks(model, target, hi, ink);
          if (total(model.Coverages(inkAt[0], inkAt[1], inkAt[2], hi)) <= limit) {
            for (int step = 0; step < 16; ++step) {
              const double mid = (lo + hi) / 2;
              const std::array<double, 3> trial = SolveInks(model, target, mid, ink);
              if (total(model.Coverages(trial[0], trial[1], trial[2], mid)) > limit) {
                lo = mid;
              } else {
                hi = mid;
                inkAt = trial;
              }
            }
          }
          a = model.Coverages(inkAt[0], inkAt[1], inkAt[2], hi);
          if (total(a) > limit) {
            // Even full black leaves too much: the colour inks give up the
            // same share.
            double f0 = 0, f1 = 1;
            for (int step = 0; step < 30; ++step) {
              const double f = (f0 + f1) / 2;
              (total(model.Coverages(f * inkAt[0], f * inkAt[1], f * inkAt[2], hi)) > limit ? f1
                                                                                            : f0) =
                  f;
            }
            a = model.Coverages(f0 * inkAt[0], f0 * inkAt[1], f0 * inkAt[2], hi);
          }
        }
        for (uint32_t c = 0; c < channels; ++c) {
          grid[c][p] = static_cast<uint8_t>(std::lround(CurveInput(curves[c], a[c])));
        }
      }
    }
  }
  return grid;
}

PlanarGrid ProfileInkGrid(const std::string& profilePath, uint32_t inks,
                          const std::vector<uint8_t>& levels, uint32_t intent,
                          const std::vector<ToneCurve>& toneCurves, double totalInk) {
  CheckInks(inks);
  CheckIntent(intent);
  if (!(totalInk >= 100 && totalInk <= 400))
    throw std::invalid_argument("the total ink limit is 100 ... 400 %");
  const std::vector<ToneCurve> curves = CheckedCurves(toneCurves, inks);
  ProfilePtr srgb(cmsCreate_sRGBProfile());
  ProfilePtr output = OpenProfile(profilePath);
  if (cmsGetColorSpace(output.get()) != cmsSigCmykData) {
    throw std::runtime_error("the ICC profile " + profilePath + " is not a CMYK profile");
  }
  TransformPtr transform(
      cmsCreateTransform(srgb.get(), TYPE_RGB_16, output.get(), TYPE_CMYK_16, intent, 0));
  if (!transform) throw std::runtime_error("no transform from sRGB to " + profilePath);
  const size_t g = levels.size();
  PlanarGrid grid = EmptyGrid(inks, g);
  // One point below the limit, for the rounding of the table bytes.
  const double limit = totalInk / 100 - 0.01;
  for (size_t i0 = 0; i0 < g; ++i0) {
    for (size_t i1 = 0; i1 < g; ++i1) {
      for (size_t i2 = 0; i2 < g; ++i2) {
        const uint16_t rgb[3] = {static_cast<uint16_t>(levels[i0] * 257),
                                 static_cast<uint16_t>(levels[i1] * 257),
                                 static_cast<uint16_t>(levels[i2] * 257)};
        uint16_t cmyk[4] = {};
        cmsDoTransform(transform.get(), rgb, cmyk, 1);
        double c = cmyk[0] / 65535.0, m = cmyk[1] / 65535.0, y = cmyk[2] / 65535.0;
        const double k = cmyk[3] / 65535.0;
        // Over the limit, cyan, magenta and yellow give up the same share, so
        // their balance (and a gray's neutrality) stays; black keeps its amount.
        if (c + m + y + k > limit && c + m + y > 0) {
          const double keep = std::max(0.0, limit - k) / (c + m + y);
          c *= keep;
          m *= keep;
          y *= keep;
        }
        const std::array<double, 8> a = SplitInks(inks, c, m, y, k);
        const size_t p = GridIndex(g, i0, i1, i2);
        for (uint32_t ch = 0; ch < inks; ++ch)
          grid[ch][p] = static_cast<uint8_t>(std::lround(CurveInput(curves[ch], a[ch])));
      }
    }
  }
  return grid;
}

PlanarGrid IdentityMatchingGrid(const std::vector<uint8_t>& levels) {
  const size_t g = levels.size();
  PlanarGrid grid = EmptyGrid(3, g);
  for (size_t i0 = 0; i0 < g; ++i0) {
    for (size_t i1 = 0; i1 < g; ++i1) {
      for (size_t i2 = 0; i2 < g; ++i2) {
        const size_t p = GridIndex(g, i0, i1, i2);
        grid[0][p] = levels[i0];
        grid[1][p] = levels[i1];
        grid[2][p] = levels[i2];
      }
    }
  }
  return grid;
}

PlanarGrid ProfileMatchingGrid(const std::string& sourcePath, const std::string& targetPath,
                               const std::vector<uint8_t>& levels, uint32_t intent) {
  CheckIntent(intent);
  ProfilePtr source = OpenProfile(sourcePath);
  ProfilePtr target = OpenProfile(targetPath);
  if (cmsGetColorSpace(source.get()) != cmsSigRgbData ||
      cmsGetColorSpace(target.get()) != cmsSigRgbData) {
    throw std::runtime_error("a matching table needs two RGB profiles");
  }
  TransformPtr transform(
      cmsCreateTransform(source.get(), TYPE_RGB_8, target.get(), TYPE_RGB_8, intent, 0));
  if (!transform) throw std::runtime_error("no transform from " + sourcePath + " to " + targetPath);
  const size_t g = levels.size();
  PlanarGrid grid = EmptyGrid(3, g);
  for (size_t i0 = 0; i0 < g; ++i0) {
    for (size_t i1 = 0; i1 < g; ++i1) {
      for (size_t i2 = 0; i2 < g; ++i2) {
        const uint8_t rgb[3] = {levels[i0], levels[i1], levels[i2]};
        uint8_t out[3] = {};
        cmsDoTransform(transform.get(), rgb, out, 1);
        const size_t p = GridIndex(g, i0, i1, i2);
        for (int c = 0; c < 3; ++c) grid[c][p] = out[c];
      }
    }
  }
  return grid;
}

}  // namespace paramdb
