// The calibrate verb: tone curves from a measured step wedge, so that each
// ink's lightness falls evenly from paper to solid ink (target: L* linear in
// the input value).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cgats {
class Table;
}

namespace paramdb {

// One ink's wedge: input values 0 ... 1 (strictly rising, from 0 to 1) and
// the L* measured there.
struct InkWedge {
  int channel = 0;    // position among the readings' device values
  int component = 0;  // the halftone component that prints it
  std::vector<double> inputs;
  std::vector<double> lightness;
};

// The single-ink patches of readings (device values with one ink above 0;
// paper patches belong to every ink), averaged per input value. Throws
// std::runtime_error naming what is missing.
std::vector<InkWedge> WedgesFromReadings(const cgats::Table& readings);

// The curve that makes the wedge's lightness linear in the input: the
// wedge was printed through `current` (ink amounts 0 ... 4080 for inputs
// 0 ... 255); the result maps each input to the ink amount that measured
// the target lightness.
std::array<int64_t, 256> LinearisedCurve(const std::array<int64_t, 256>& current,
                                         const InkWedge& wedge);

// Largest |L* - target| over the wedge's steps; the target runs linearly in
// the input from the paper's L* to the solid ink's.
double LargestDeviation(const InkWedge& wedge);

// paramdb calibrate: the words after the verb; the exit status.
int Calibrate(const std::vector<std::string>& args);

}  // namespace paramdb
