// How a person sees the difference between printed dots and the ink amounts
// they stand for: the difference filtered by a contrast-sensitivity model of
// the eye at the printed resolution and a viewing distance, and its share at
// low frequencies, where error diffusion's worms and clumps live.
#pragma once

#include "qualityplane.h"

namespace htquality {

struct Viewing {
  double dpi = 600;         // printed dots per inch
  double distanceMm = 300;  // reading distance
  double luminance = 11;    // average luminance of the print, cd/m^2
  double PixelsPerDegree() const;
  // Contrast sensitivity at f cycles per degree, 1 at f = 0 (exponential
  // model of Näsänen, 1984: exp(-f / (0.525 ln L + 3.91))).
  double Sensitivity(double cyclesPerDegree) const;
};

struct Figures {
  double perceptualError = 0;  // RMS of the eye-filtered error, percent of full ink
  double grain = 0;            // the same without the mean error (the tone bias)
  double toneBias = 0;         // mean error, percentage points of full ink
  double lowShare = -1;  // error energy below half the principal frequency; -1: no minority dots
};

// The dot frequency of a well spread pattern whose minority dots cover the
// fraction g of the pixels: sqrt(g) cycles per pixel (Ulichney's principal
// frequency), with g the fraction between the two output levels around
// `meanLevel` (the mean ink amount times levels - 1).
double PrincipalFrequency(double meanLevel);

// The figures of `dots` against `target` (same size). `principal` is the
// principal frequency in cycles per pixel, 0 when the plane has none.
Figures Measure(const Plane& dots, const Plane& target, const Viewing& viewing, double principal);

}  // namespace htquality
