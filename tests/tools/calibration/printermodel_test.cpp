// The simulated printer's model against its formulas: paper white, solid
// inks, half coverage of one ink (dot gain and the Yule-Nielsen sum), two
// inks overprinting, the instrument's white; and the model file's checks.
#include "printermodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "chartlayout.h"
#include "dotplanes.h"
#include "tests/support/tempdir.h"

namespace simprinter {
namespace {

// Two inks with a flat and a sloped density, a bluish paper.
constexpr const char* kModel = R"({
  "yuleNielsen": 2.0,
  "paper": [[380, 0.70], [480, 0.90], [730, 0.90]],
  "inks": [
    {"name": "cyan", "dotGain": 0.1, "density": [[380, 0.2], [730, 1.6]]},
    {"name": "black", "dotGain": 0.2, "density": [[380, 1.5], [730, 1.5]]}
  ]
})";

// A refused model comes back as a default one, whose empty ink list is what callers check. The
// directory lives only for this call, so the model is read completely before it goes.
PrinterModel Load(const std::string& text, std::string* error = nullptr) {
  testsupport::TempDir dir;
  std::ofstream(dir.File("model.json")) << text;
  std::string message;
  std::optional<PrinterModel> model = LoadPrinterModel(dir.File("model.json"), &message);
  if (error != nullptr) *error = message;
  if (!model) return PrinterModel();
  return *model;
}

// The integer division rounds down to a band, so pass a wavelength that lies on the band grid to
// compare with a formula at exactly that wavelength.
double Band(const Spectrum& s, int nm) { return s[static_cast<size_t>((nm - kFirstNm) / kStepNm)]; }

TEST(PrinterModel, KnownPatchesFollowTheFormulas) {
  const PrinterModel model = Load(kModel);
  ASSERT_EQ(model.inks.size(), 2u);
  // 430 nm lies halfway between the points 380 (0.70) and 480 (0.90), which gives 0.80.
  const double paper480 = 0.90, paper430 = 0.80;  // linear between the paper points
  EXPECT_NEAR(Band(model.paper, 430), paper430, 1e-12);

  // Paper white: no ink, the paper itself.
  const Spectrum white = model.Reflectance({0, 0});
  for (int b = 0; b < kBands; ++b)
    EXPECT_NEAR(white[static_cast<size_t>(b)], model.paper[static_cast<size_t>(b)], 1e-12);

  // Solid cyan: the paper under the ink's density (0.2 + 1.4 (nm - 380) / 350).
  const Spectrum cyan = model.Reflectance({1, 0});
  // 480 nm is 100 of the 350 nm along the slope: 0.2 + 0.4 = 0.6, so cyan lets through about a
  // quarter of the paper's 0.90.
  const double d480 = 0.2 + 1.4 * 100.0 / 350.0;
  EXPECT_NEAR(Band(cyan, 480), paper480 * std::pow(10.0, -d480), 1e-12);

  // Half black: gain 0.2 takes 50 % to 70 %, the Yule-Nielsen sum with n = 2.
  const Spectrum half = model.Reflectance({0, 0.5});
  const double a = 0.5 + 0.2;
  const double solid = paper480 * std::pow(10.0, -1.5);
  // With n = 2 the square roots are averaged and the result squared: 0.3 x 0.949 + 0.7 x 0.169 =
  // 0.403, squared about 0.162. A plain average of the reflectances would give about 0.29.
  const double expected = std::pow((1 - a) * std::sqrt(paper480) + a * std::sqrt(solid), 2.0);
  EXPECT_NEAR(Band(half, 480), expected, 1e-12);

  // Both solid: the densities add.
  const Spectrum both = model.Reflectance({1, 1});
  // 0.6 + 1.5 = 2.1, the same as multiplying the two transmittances.
  EXPECT_NEAR(Band(both, 480), paper480 * std::pow(10.0, -(d480 + 1.5)), 1e-12);

  // Quarter cyan with quarter black: four Neugebauer primaries by Demichel.
  const double ac = WithDotGain(0.25, 0.1), ak = WithDotGain(0.25, 0.2);
  // At 430 nm cyan's density is 0.2 + 0.2 = 0.4. The primaries are bare paper, cyan alone, black
  // alone and both inks together.
  const double rp = paper430, rc = paper430 * std::pow(10.0, -(0.2 + 1.4 * 50 / 350.0)),
               rk = paper430 * std::pow(10.0, -1.5),
               rck = paper430 * std::pow(10.0, -(0.2 + 1.4 * 50 / 350.0 + 1.5));
  // Each weight is the product of the ink's covered or uncovered share, so the four add up to 1;
  // dot gain is applied to each ink before the weights are formed.
  const double sum = (1 - ac) * (1 - ak) * std::sqrt(rp) + ac * (1 - ak) * std::sqrt(rc) +
                     (1 - ac) * ak * std::sqrt(rk) + ac * ak * std::sqrt(rck);
  EXPECT_NEAR(Band(model.Reflectance({0.25, 0.25}), 430), sum * sum, 1e-12);
}

// The tight tolerance demands that a reflectance of 1 in every band lands on the white point
// itself, not merely near it as rounded table sums might.
TEST(PrinterModel, PerfectReflectorMeasuresTheD50White) {
  Spectrum one;
  one.fill(1.0);
  const Xyz xyz = SpectrumToXyz(one);
  EXPECT_NEAR(xyz.x, 96.422, 1e-9);
  EXPECT_NEAR(xyz.y, 100.0, 1e-9);
  EXPECT_NEAR(xyz.z, 82.521, 1e-9);
  // A neutral gray scales all three.
  Spectrum gray;
  // The conversion is linear in reflectance: 0.2 of 100 is 20.
  gray.fill(0.2);
  EXPECT_NEAR(SpectrumToXyz(gray).y, 20.0, 1e-9);
}

TEST(PrinterModel, MalformedModelsAreRefusedWithTheirPlace) {
  struct Case {
    const char* text;
    const char* place;
  };
  // Several cases also have an empty ink list, yet the message must name yuleNielsen or paper, so
  // those faults may not be hidden behind the one in inks. The paper cases cover a missing list,
  // falling wavelengths and a reflectance above 1. The last text is no JSON at all, so only the
  // file name can be given as the place.
  const Case cases[] = {
      {R"({"yuleNielsen": 2, "inks": [{"name": "k", "dotGain": 0, "density": [[400, 1]]}]})",
       "paper"},
      {R"({"yuleNielsen": 0.5, "paper": [[400, 0.9]], "inks": []})", "yuleNielsen"},
      {R"({"yuleNielsen": 2, "paper": [[400, 0.9]], "inks": []})", "inks"},
      {R"({"yuleNielsen": 2, "paper": [[500, 0.9], [400, 0.8]], "inks": []})", "paper"},
      {R"({"yuleNielsen": 2, "paper": [[400, 1.5]], "inks": []})", "paper"},
      {R"({"yuleNielsen": 2, "paper": [[400, 0.9]], "inks": [{"name": "k", "dotGain": 0.4, "density": [[400, 1]]}]})",
       "inks[0].dotGain"},
      {R"({"yuleNielsen": 2, "paper": [[400, 0.9]], "inks": [{"name": "k", "dotGain": 0.1}]})",
       "inks[0].density"},
      {R"({"yuleNielsen": 2, "paper": [[400, 0.9]], "inks": [{"name": "k", "dotGain": 0, "density": [[400, 1]]}, {"name": "k", "dotGain": 0, "density": [[400, 1]]}]})",
       "inks[1]"},
      {"[1, 2", "model.json"},
  };
  for (const Case& c : cases) {
    std::string error;
    const PrinterModel model = Load(c.text, &error);
    EXPECT_TRUE(model.inks.empty()) << c.text;
    EXPECT_NE(error.find(c.place), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(PrinterModel, TheShippedModelLoads) {
  std::string error;
  const std::optional<PrinterModel> model = LoadPrinterModel(SIMULATED_PRINTER_MODEL, &error);
  ASSERT_TRUE(model) << error;
  // The simulated printer looks inks up by name, so these spellings, spaces included, are part of
  // the model file's contract.
  for (const char* ink :
       {"cyan", "magenta", "yellow", "black", "light cyan", "light magenta", "light black"}) {
    EXPECT_GE(model->InkIndex(ink), 0) << ink;
  }
}

TEST(DotPlane, CoverageCountsDotsUpToTheFullDot) {
  DotPlane plane;
  plane.width = 4;
  plane.height = 2;
  plane.fullDot = 2;  // three levels in two bits: 3 counts as full
  plane.dots = {0, 1, 2, 3, 2, 2, 0, 0};
  // The box runs from the first corner up to but not including the second. Four pixels of full dot
  // 2 make the divisor 8, and the dot value 3 adds only 2, giving 5/8.
  EXPECT_DOUBLE_EQ(plane.Coverage(0, 0, 4, 1), (0 + 1 + 2 + 2) / 8.0);
  EXPECT_DOUBLE_EQ(plane.Coverage(0, 0, 4, 2), (5 + 4) / 16.0);
  // Clipping leaves columns 0 and 1 of row 1, both full dots: 4 / 4. The divisor counts only
  // pixels inside the plane.
  EXPECT_DOUBLE_EQ(plane.Coverage(-5, 1, 2, 9), 1.0);  // clipped to the plane
  // Equal left and right edges hold no pixel; the result is 0 rather than a division by zero.
  EXPECT_DOUBLE_EQ(plane.Coverage(3, 0, 3, 2), 0.0);   // empty
}

TEST(ChartLayout, ReadsOneBoxPerPatchAndRefusesOthers) {
  testsupport::TempDir dir;
  std::ofstream(dir.File("good.cht")) << "\n\nBOXES 3\n"
                                         "  F _ _ 6.25 6.25 203.75 6.25 203.75 290.75 6.25 290.75\n"
                                         "  X A1 A1 _ _ 7.000000 7.000000 24.000000 15.500000 0 0\n"
                                         "  X B2 B2 _ _ 6.5 8 31 22.5 0 0\n"
                                         "BOX_SHRINK 1.0\n";
  std::map<std::string, PatchBox> boxes;
  std::string error;
  ASSERT_TRUE(ReadChartLayout(dir.File("good.cht"), &boxes, &error)) << error;
  // BOXES says 3 because it counts the F line too; only the X lines become patches.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_DOUBLE_EQ(boxes["A1"].x, 24.0);
  EXPECT_DOUBLE_EQ(boxes["A1"].y, 15.5);
  // The four numbers after the underscores are width, height, x and y. B2 has unequal sides, so a
  // swap of width and height would show here, which A1's 7 by 7 cannot reveal.
  EXPECT_DOUBLE_EQ(boxes["B2"].width, 6.5);
  EXPECT_DOUBLE_EQ(boxes["B2"].height, 8.0);

  // Two different labels on an X line stand for a range of patches, which is refused, as is a
  // label that occurs twice.
  const std::pair<const char*, const char*> bad[] = {
      {"X A1 A9 _ _ 7 7 24 15 1 0\n", "several patches"},
      {"X A1 A1 _ _ 7 7 24\n", "11 fields"},
      {"X A1 A1 _ _ 7 seven 24 15 0 0\n", "not a size"},
      {"X A1 A1 _ _ 7 7 24 15 0 0\nX A1 A1 _ _ 7 7 24 15 0 0\n", "second box"},
      {"BOXES 0\n", "no patch boxes"},
  };
  for (const auto& [text, what] : bad) {
    std::ofstream(dir.File("bad.cht")) << text;
    // The map still holds A1 from the good file; left in place, it could make a case fail for a
    // second box instead of its own fault.
    boxes.clear();
    EXPECT_FALSE(ReadChartLayout(dir.File("bad.cht"), &boxes, &error)) << text;
    EXPECT_NE(error.find(what), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace simprinter
