// Eye-filtered error by the discrete Fourier transform of the error plane
// (FFTW; the plane is taken as periodic): by Parseval, the mean square of
// the filtered plane is the sum of |H(f) E(f)|^2 over all frequencies divided
// by the squared pixel count. The real-input transform keeps the columns
// 0 ... w/2 of the spectrum; the others are their mirror images, so each
// kept column but 0 (and w/2 for even w) stands for two.
#include "visualerror.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace htquality {

double Plane::Mean() const {
  if (values.empty()) return 0;
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

double Viewing::PixelsPerDegree() const {
  return dpi * distanceMm / 25.4 * std::tan(std::numbers::pi / 180.0);
}

double Viewing::Sensitivity(double cyclesPerDegree) const {
  return std::exp(-cyclesPerDegree / (0.525 * std::log(luminance) + 3.91));
}

double PrincipalFrequency(double meanLevel) {
  const double g = meanLevel - std::floor(meanLevel);
  const double minority = std::min(g, 1.0 - g);
  return minority < 1e-9 ? 0.0 : std::sqrt(minority);
}

Figures Measure(const Plane& dots, const Plane& target, const Viewing& viewing, double principal) {
  if (dots.width != target.width || dots.height != target.height || dots.values.empty())
    throw std::invalid_argument("the dot plane and the target differ in size");
  const int w = dots.width, h = dots.height;
  const size_t n = dots.values.size();
  const int columns = w / 2 + 1;
  double* error = fftw_alloc_real(n);
  fftw_complex* spectrum = fftw_alloc_complex(static_cast<size_t>(h) * columns);
  if (error == nullptr || spectrum == nullptr) {
    fftw_free(error);
    fftw_free(spectrum);
    throw std::bad_alloc();
  }
  fftw_plan plan = fftw_plan_dft_r2c_2d(h, w, error, spectrum, FFTW_ESTIMATE);
  for (size_t i = 0; i < n; ++i) error[i] = dots.values[i] - target.values[i];
  fftw_execute(plan);
  const double ppd = viewing.PixelsPerDegree();
  double seen = 0, seenAc = 0, total = 0, low = 0;
  const double lowLimit = principal / 2;
  for (int v = 0; v < h; ++v) {
    const double fv = (v <= h / 2 ? v : v - h) / static_cast<double>(h);
    for (int u = 0; u < columns; ++u) {
      const double fu = u / static_cast<double>(w);
      const double f = std::hypot(fu, fv);  // cycles per pixel
      const double* c = spectrum[static_cast<size_t>(v) * columns + u];
      const double energy = (c[0] * c[0] + c[1] * c[1]) * ((u == 0 || 2 * u == w) ? 1.0 : 2.0);
      const double s = viewing.Sensitivity(f * ppd);
      seen += s * s * energy;
      if (u == 0 && v == 0) continue;
      seenAc += s * s * energy;
      total += energy;
      if (f < lowLimit) low += energy;
    }
  }
  fftw_destroy_plan(plan);
  fftw_free(error);
  fftw_free(spectrum);
  const double count = static_cast<double>(n);
  Figures out;
  out.perceptualError = 100.0 * std::sqrt(seen) / count;
  out.grain = 100.0 * std::sqrt(seenAc) / count;
  out.toneBias = 100.0 * (dots.Mean() - target.Mean());
  if (principal > 0) out.lowShare = total > 0 ? low / total : 0.0;
  return out;
}

}  // namespace htquality
