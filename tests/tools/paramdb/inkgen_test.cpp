// Colour table generators: the analytic ink model, the light-ink split and
// the profile-driven tables through Little CMS with profiles made here.
#include "inkgen.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "chromexa.h"
#include "dbbuild.h"
#include "dbcheck.h"
#include "dbdump.h"
#include "halftonegen.h"
#include "jsonnode.h"
#include "scrambling.h"
#include "tests/support/tempdir.h"

namespace {

size_t At(size_t g, size_t i0, size_t i1, size_t i2) { return (i0 * g + i1) * g + i2; }

// What one ink prints alone at full amount, in linear light.
auto SolidInk(size_t ink) {
  std::array<double, 8> a{};
  a[ink] = 1;
  return paramdb::PrintedLinear(a);
}

bool WriteCmykProfile(const std::string& path, bool richBlack = false);
void WriteSrgbProfile(const std::string& path);

TEST(InkGen, LightSplitKeepsTheInkAmount) {
  for (int i = 0; i <= 100; ++i) {
    const double x = i / 100.0;
    const auto [dark, light] = paramdb::LightInkSplit(x);
    SCOPED_TRACE(x);
    EXPECT_GE(dark, 0);
    EXPECT_LE(light, 1);
    EXPECT_NEAR(dark + paramdb::kLightDensity * light, x, 0.03);
    if (x <= 0.3) {
      EXPECT_EQ(dark, 0);
    }
  }
  EXPECT_EQ(paramdb::LightInkSplit(1.0).first, 1.0);
  EXPECT_EQ(paramdb::LightInkSplit(1.0).second, 0.0);
}

TEST(InkGen, AnalyticModelPrintsNothingOnWhiteAndBlackOnBlack) {
  const auto levels = paramdb::DefaultGridLevels(17);
  for (const uint32_t inks : {4u, 6u, 7u}) {
    SCOPED_TRACE(inks);
    const auto grid = paramdb::AnalyticInkGrid(inks, levels);
    ASSERT_EQ(grid.size(), inks);
    for (uint32_t c = 0; c < inks; ++c) EXPECT_EQ(grid[c][At(17, 16, 16, 16)], 0) << c;
    EXPECT_EQ(grid[3][At(17, 0, 0, 0)], inks == 7 ? 255 : 255);
    // Pure cyan: cyan ink (dark, or light in a tint), no black.
    EXPECT_EQ(grid[0][At(17, 0, 16, 16)], 255);
    EXPECT_EQ(grid[3][At(17, 0, 16, 16)], 0);
    if (inks >= 6) {
      EXPECT_GT(grid[4][At(17, 12, 16, 16)], grid[0][At(17, 12, 16, 16)]);
    }
  }
  EXPECT_THROW(paramdb::AnalyticInkGrid(5, levels), std::invalid_argument);
}

// The balanced model read back through its own forward model: with any tone
// curve, the coverages the table bytes give print paper white, neutral grays
// darkening steadily, and solid inks at the cube's corners.
TEST(InkGen, BalancedModelInvertsThePrint) {
  struct Case {
    uint32_t inks;
    double gamma;    // of the tone curve of every ink
    double neutral;  // largest relative departure of a channel from the gray's luminance
    paramdb::DotPlacement apart = {};
    double lightPeakAtBlack = paramdb::kLightInkPeak;
  };
  const auto levels = paramdb::DefaultGridLevels(9);
  for (const Case& c :
       {Case{3, 1.0, 0.08}, Case{4, 1.0, 0.02}, Case{4, 1.8, 0.02}, Case{6, 1.0, 0.02},
        Case{7, 0.7, 0.02}, Case{6, 1.0, 0.02, {{{0, 4}, {1, 5}}}}, Case{7, 1.0, 0.02, {{{3, 6}}}},
        Case{4, 1.0, 0.02, {{}, 0xF}}, Case{4, 1.0, 0.02, {{}, 0xF, 0x8}},
        Case{4, 1.0, 0.02, {{}, 0xF, 0x8, 0x3}}, Case{6, 1.0, 0.02, {}, 0},
        Case{7, 1.0, 0.02, {}, 0.3}}) {
    SCOPED_TRACE("inks " + std::to_string(c.inks) + " gamma " + std::to_string(c.gamma) +
                 " pairs apart " + std::to_string(c.apart.apart.size()));
    const paramdb::ToneCurve curve = paramdb::GammaCurve(c.gamma);
    // Without an ink limit (700 %): the model reaches every target.
    const auto grid =
        paramdb::BalancedInkGrid(c.inks, levels, std::vector<paramdb::ToneCurve>(c.inks, curve),
                                 false, 700, c.apart, c.lightPeakAtBlack);
    ASSERT_EQ(grid.size(), c.inks == 3 ? 4u : c.inks);
    const auto printed = [&](size_t p) {
      std::array<double, 8> a{};
      for (size_t ch = 0; ch < grid.size(); ++ch) a[ch] = curve[grid[ch][p]] / 4080.0;
      return paramdb::PrintedLinear(a, c.apart);
    };
    for (const auto& channel : grid) EXPECT_EQ(channel[At(9, 8, 8, 8)], 0);
    double previous = -1;
    for (size_t i = 0; i < 9; ++i) {
      const auto rgb = printed(At(9, i, i, i));
      const double y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(rgb[ch], y, c.neutral * y + 1e-4) << "gray " << i;
      EXPECT_GT(y, previous) << "gray " << i;
      previous = y;
    }
    // Solid cyan, magenta and yellow are their dark inks alone.
    EXPECT_EQ(grid[0][At(9, 0, 8, 8)], 255);
    EXPECT_EQ(grid[1][At(9, 8, 0, 8)], 255);
    EXPECT_EQ(grid[2][At(9, 8, 8, 0)], 255);
    if (c.inks == 3) {
      for (const uint8_t k : grid[3]) ASSERT_EQ(k, 0);
    } else {
      EXPECT_EQ(grid[3][At(9, 0, 0, 0)], 255);
    }
  }
  EXPECT_THROW(paramdb::BalancedInkGrid(5, levels, {}, false), std::invalid_argument);
  EXPECT_THROW(paramdb::BalancedInkGrid(4, levels, {}, false, 300, {{{0, 4}}}),
               std::invalid_argument);
}

// With the light inks' peak lowered towards full black, dark grays print
// with dark cyan and dark magenta: at black no light ink is left, and the
// dark magenta that the default split leaves out of the sample's dark grays
// is there (the 300 % limit kept); a peak outside 0 ... 0.7 is refused.
TEST(InkGen, DarkGraysTakeTheDarkInks) {
  const auto levels = paramdb::DefaultGridLevels(9);
  const paramdb::ToneCurve linear = paramdb::GammaCurve(1.0);
  const std::vector<paramdb::ToneCurve> curves(6, linear);
  const auto fading = paramdb::BalancedInkGrid(6, levels, curves, false, 300, {}, 0);
  const auto plain = paramdb::BalancedInkGrid(6, levels, curves, false, 300);
  EXPECT_EQ(fading[4][At(9, 0, 0, 0)], 0);
  EXPECT_EQ(fading[5][At(9, 0, 0, 0)], 0);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("gray node " + std::to_string(i));
    const size_t p = At(9, i, i, i);
    EXPECT_GT(fading[1][p], 40);
    EXPECT_GT(fading[1][p], plain[1][p]);
    EXPECT_LT(fading[5][p], plain[5][p]);
    int total = 0;
    for (const auto& channel : fading) total += channel[p];
    EXPECT_LE(total, 3 * 255);
  }
  // Light tints, without black, split as before.
  for (size_t ch = 0; ch < 6; ++ch)
    EXPECT_EQ(fading[ch][At(9, 7, 7, 7)], plain[ch][At(9, 7, 7, 7)]);
  EXPECT_THROW(paramdb::BalancedInkGrid(6, levels, curves, false, 300, {}, 0.8),
               std::invalid_argument);
  EXPECT_THROW(paramdb::BalancedInkGrid(6, levels, curves, false, 300, {}, -0.1),
               std::invalid_argument);
}

// Stacked inks lie on each other in one order of the pixels, a reversed one
// from the order's other end: a cyan of 0.6 and a magenta of 0.3 share the
// first 0.3, cyan alone the next 0.3; black reversed at 0.5 covers the last
// half, on cyan between 0.5 and 0.6.
TEST(InkGen, StackedInksLieOnEachOther) {
  const auto c = SolidInk(0), m = SolidInk(1), k = SolidInk(3);
  const std::array<double, 8> a = {0.6, 0.3, 0, 0.5, 0, 0, 0, 0};
  const auto stacked = paramdb::PrintedLinear(a, {{}, 0xB});
  const auto reversed = paramdb::PrintedLinear(a, {{}, 0xB, 0x8});
  for (size_t ch = 0; ch < 3; ++ch) {
    EXPECT_NEAR(stacked[ch], 0.3 * c[ch] * m[ch] * k[ch] + 0.2 * c[ch] * k[ch] + 0.1 * c[ch] + 0.4,
                1e-12)
        << ch;
    EXPECT_NEAR(reversed[ch], 0.3 * c[ch] * m[ch] + 0.2 * c[ch] + 0.1 * c[ch] * k[ch] + 0.4 * k[ch],
                1e-12)
        << ch;
  }
  // One ink alone prints the same stacked or not.
  const std::array<double, 8> cyan = {0.45, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(paramdb::PrintedLinear(cyan, {{}, 0xF}), paramdb::PrintedLinear(cyan));
}

// Stacked inks printing dot pairs (double width) cover half of each pixel
// (one dot, 128 of 255) along the order up to twice their ink, the whole
// pixel where their second dots follow: cyan 0.3 as a pair is one dot on the
// first 0.3 / h of the order, cyan 0.8 both dots on the first (0.8 - h) /
// (1 - h) and one dot on the rest; yellow of 0.5 on the same order, whole
// dots. Pairs are stacked, never reversed.
TEST(InkGen, StackedDotPairsCoverHalfPixels) {
  const auto c = SolidInk(0), y = SolidInk(2);
  constexpr double h = 128.0 / 255;
  const auto half = [&](size_t ch) { return 1 - h * (1 - c[ch]); };
  struct Case {
    double cyan;
    double both, one;  // ends of the order's parts with two dots, one dot
  };
  for (const Case k : {Case{0.3, 0, 0.3 / h}, Case{0.8, (0.8 - h) / (1 - h), 1}}) {
    SCOPED_TRACE(k.cyan);
    const auto got = paramdb::PrintedLinear({k.cyan, 0, 0.5, 0, 0, 0, 0, 0}, {{}, 0x5, 0, 0x1});
    for (size_t ch = 0; ch < 3; ++ch) {
      // Coverage of cyan along the order, yellow on its first half.
      double want = 0;
      const double ends[] = {0, std::min(k.both, 0.5), k.both, 0.5, k.one, 1};
      std::array<double, 6> sorted{};
      std::copy(std::begin(ends), std::end(ends), sorted.begin());
      std::sort(sorted.begin(), sorted.end());
      for (size_t i = 0; i + 1 < sorted.size(); ++i) {
        const double t = (sorted[i] + sorted[i + 1]) / 2;
        const double cyan = t < k.both ? c[ch] : t < k.one ? half(ch) : 1;
        want += (sorted[i + 1] - sorted[i]) * cyan * (t < 0.5 ? y[ch] : 1);
      }
      EXPECT_NEAR(got[ch], want, 1e-12) << ch;
    }
  }
  for (const paramdb::DotPlacement& bad :
       {paramdb::DotPlacement{{}, 0x1, 0, 0x2}, paramdb::DotPlacement{{}, 0x3, 0x1, 0x1}}) {
    EXPECT_THROW(paramdb::PrintedLinear({0.5}, bad), std::invalid_argument);
  }
}

// Two inks kept apart share the paper: each alone on its own part while
// together they cover at most all of it, one on the other only beyond that;
// the other inks still fall independently over both.
TEST(InkGen, PairKeptApartSharesThePaper) {
  const auto cyan = SolidInk(0), light = SolidInk(4), yellow = SolidInk(2);
  struct Case {
    double cyan, light, both;
  };
  for (const Case c : {Case{0.3, 0.5, 0}, Case{0.7, 0.6, 0.3}, Case{1, 1, 1}, Case{0, 0.4, 0}}) {
    SCOPED_TRACE(std::to_string(c.cyan) + " + " + std::to_string(c.light));
    const std::array<double, 8> a = {c.cyan, 0, 0.25, 0, c.light, 0, 0, 0};
    const auto got = paramdb::PrintedLinear(a, {{{0, 4}}});
    for (size_t ch = 0; ch < 3; ++ch) {
      const double pair = (1 - c.cyan - c.light + c.both) + (c.cyan - c.both) * cyan[ch] +
                          (c.light - c.both) * light[ch] + c.both * cyan[ch] * light[ch];
      EXPECT_NEAR(got[ch], pair * (1 - 0.25 * (1 - yellow[ch])), 1e-12) << ch;
    }
  }
  // Apart, the pair covers more paper than independent dots would.
  const std::array<double, 8> half = {0.5, 0, 0, 0, 0.5, 0, 0, 0};
  EXPECT_LT(paramdb::PrintedLinear(half, {{{0, 4}}})[0], paramdb::PrintedLinear(half)[0]);
  for (const paramdb::DotPlacement& bad :
       {paramdb::DotPlacement{{{0, 0}}}, paramdb::DotPlacement{{{0, 8}}},
        paramdb::DotPlacement{{{0, 4}, {4, 1}}}, paramdb::DotPlacement{{{0, 4}}, 0x1},
        paramdb::DotPlacement{{}, 0x100}, paramdb::DotPlacement{{}, 0x1, 0x2}}) {
    EXPECT_THROW(paramdb::PrintedLinear(half, bad), std::invalid_argument);
  }
}

TEST(InkGen, GridLevels) {
  EXPECT_EQ(paramdb::DefaultGridLevels(17)[16], 255);
  EXPECT_EQ(paramdb::DefaultGridLevels(17)[15], 240);
  EXPECT_EQ(paramdb::DefaultGridLevels(3), (std::vector<uint8_t>{0, 128, 255}));
}

TEST(InkGen, MatchingTableFromTwoEqualProfilesIsNearlyTheIdentity) {
  testsupport::TempDir dir;
  const std::string path = dir.File("srgb.icc");
  WriteSrgbProfile(path);
  const auto levels = paramdb::DefaultGridLevels(9);
  const auto grid = paramdb::ProfileMatchingGrid(path, path, levels, 1);
  const auto identity = paramdb::IdentityMatchingGrid(levels);
  for (int c = 0; c < 3; ++c) {
    for (size_t p = 0; p < grid[c].size(); ++p)
      EXPECT_NEAR(grid[c][p], identity[c][p], 2) << c << " " << p;
  }
  EXPECT_THROW(paramdb::ProfileInkGrid(path, 4, levels, 0), std::runtime_error);  // not CMYK
  EXPECT_THROW(paramdb::ProfileMatchingGrid(dir.File("missing.icc"), path, levels, 0),
               std::runtime_error);
}

// A CMYK output profile made here: CMYK -> Lab by a simple subtractive model
// and Lab -> CMYK by its inverse with full black replacement.
cmsInt32Number ToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  const double k = in[3] / 65535.0;
  double rgb[3];
  for (int i = 0; i < 3; ++i) rgb[i] = (1 - in[i] / 65535.0) * (1 - k);
  cmsCIELab lab = {100 * (0.3 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2]), 60 * (rgb[0] - rgb[1]),
                   60 * (rgb[1] - rgb[2])};
  cmsFloat2LabEncoded(out, &lab);
  return TRUE;
}
cmsInt32Number FromLab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  cmsCIELab lab;
  cmsLabEncoded2Float(&lab, in);
  const double l = std::clamp(lab.L / 100, 0.0, 1.0);
  const double gray = 1 - l;
  out[0] = out[1] = out[2] = 0;
  out[3] = static_cast<cmsUInt16Number>(gray * 65535);
  return TRUE;
}

// A rich-black separation: cyan, magenta and yellow carry the gray and the
// colour, black joins in the shadows; black itself takes 400 % ink.
cmsInt32Number FromLabRich(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  cmsCIELab lab;
  cmsLabEncoded2Float(&lab, in);
  const double gray = 1 - std::clamp(lab.L / 100, 0.0, 1.0);
  const auto put = [](double v) {
    return static_cast<cmsUInt16Number>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
  };
  out[0] = put(gray + lab.a / 300);
  out[1] = put(gray - lab.a / 300 + lab.b / 600);
  out[2] = put(gray - lab.b / 300);
  out[3] = put(gray * gray);
  return TRUE;
}

// Writes the CMYK output profile to `path`.
bool WriteCmykProfile(const std::string& path, bool richBlack) {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 2.1);  // a bare grid is a valid version 2 lookup table
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clutA = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clutA, ToLab, nullptr, 0);
  cmsPipelineInsertStage(a2b, cmsAT_BEGIN, clutA);
  cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 4);
  cmsStage* clutB = cmsStageAllocCLut16bit(nullptr, 9, 3, 4, nullptr);
  cmsStageSampleCLut16bit(clutB, richBlack ? FromLabRich : FromLab, nullptr, 0);
  cmsPipelineInsertStage(b2a, cmsAT_BEGIN, clutB);
  for (const auto tag : {cmsSigAToB0Tag, cmsSigAToB1Tag}) cmsWriteTag(p, tag, a2b);
  for (const auto tag : {cmsSigBToA0Tag, cmsSigBToA1Tag}) cmsWriteTag(p, tag, b2a);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  const bool saved = cmsSaveProfileToFile(p, path.c_str());
  cmsPipelineFree(a2b);
  cmsPipelineFree(b2a);
  cmsCloseProfile(p);
  return saved;
}

void WriteSrgbProfile(const std::string& path) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  ASSERT_TRUE(cmsSaveProfileToFile(srgb, path.c_str()));
  cmsCloseProfile(srgb);
}

TEST(InkGen, InkTableFromACmykProfile) {
  testsupport::TempDir dir;
  const std::string path = dir.File("cmyk.icc");
  ASSERT_TRUE(WriteCmykProfile(path));

  const auto levels = paramdb::DefaultGridLevels(5);
  const auto grid = paramdb::ProfileInkGrid(path, 7, levels, 0);
  ASSERT_EQ(grid.size(), 7u);
  EXPECT_LE(grid[3][At(5, 4, 4, 4)] + grid[6][At(5, 4, 4, 4)], 2);  // white: (almost) no black
  EXPECT_GE(grid[3][At(5, 0, 0, 0)], 240);                          // black: the dark black ink
  // A mid gray is printed with black, dark or light: darker grays use more.
  const int mid = grid[3][At(5, 2, 2, 2)] + grid[6][At(5, 2, 2, 2)];
  const int light = grid[3][At(5, 3, 3, 3)] + grid[6][At(5, 3, 3, 3)];
  EXPECT_GT(mid, light);
  EXPECT_GT(light, 0);
}

// Over the ink limit cyan, magenta and yellow give up the same share and
// black keeps its amount, so the balance of a gray stays.
TEST(InkGen, ProfileTableKeepsTheInkLimitAndTheBalance) {
  testsupport::TempDir dir;
  const std::string path = dir.File("cmyk.icc");
  ASSERT_TRUE(WriteCmykProfile(path, true));
  const auto levels = paramdb::DefaultGridLevels(5);
  const auto free = paramdb::ProfileInkGrid(path, 4, levels, 0, {}, 400);
  const auto limited = paramdb::ProfileInkGrid(path, 4, levels, 0, {}, 150);
  int cut = 0;
  for (size_t p = 0; p < free[0].size(); ++p) {
    int total = 0, freeTotal = 0;
    for (int c = 0; c < 4; ++c) total += limited[c][p], freeTotal += free[c][p];
    EXPECT_LE(total, 150 * 255 / 100 + 2) << p;
    if (freeTotal <= 150 * 255 / 100 + 2) continue;
    ++cut;
    EXPECT_NEAR(limited[3][p], free[3][p], 1) << p;
    for (int c = 1; c < 3; ++c) {
      if (free[0][p] < 40) continue;
      const double ratio = static_cast<double>(free[c][p]) / free[0][p];
      EXPECT_NEAR(static_cast<double>(limited[c][p]) / std::max(1, int{limited[0][p]}), ratio, 0.1)
          << p << " " << c;
    }
  }
  EXPECT_GT(cut, 0);
  EXPECT_THROW(paramdb::ProfileInkGrid(path, 4, levels, 0, {}, 50), std::invalid_argument);
}

// A profile table is made for the cmy table 255 - v: a model that gives no
// mode gets mode 2, one that gives mode 0, or a kind 0 model, is refused.
TEST(InkGen, ProfileTableGetsTheCmyTableItNeeds) {
  testsupport::TempDir dir;
  ASSERT_TRUE(WriteCmykProfile(dir.File("cmyk.icc")));
  std::ifstream sample(PARAMDB_SAMPLE_JSON);
  const nlohmann::json original = nlohmann::json::parse(sample);
  const auto withProfile = [&](int modelIndex, const nlohmann::json& mode) {
    nlohmann::json d = original;
    for (auto& table : d["colorTables"]) {
      if (table["id"] == 200) table["generate"] = {{"profile", "cmyk.icc"}, {"inks", 4}};
    }
    auto& model = d["models"][static_cast<size_t>(modelIndex)];
    model.erase("cmyTableMode");
    if (!mode.is_null()) model["cmyTableMode"] = mode;
    for (auto& set : model["sets"]) set["color"]["inkLutId"] = 200;
    return d;
  };
  const auto built =
      paramdb::BuildDatabase(withProfile(0, nullptr), dir.path(), paramdb::Scrambler()).Build();
  std::vector<std::string> notes;
  const auto dumped =
      paramdb::DumpDatabase(built, paramdb::Unscrambler(), paramdb::Scrambler(), &notes);
  EXPECT_EQ(dumped["models"][0]["cmyTableMode"], 2);
  struct Refused {
    int model;
    nlohmann::json mode;
    const char* words;
  };
  for (const Refused& r : {Refused{0, 0, "cmyTableMode 0 does not give"},
                           Refused{0, 3, "cmyTableMode 3"}, Refused{2, nullptr, "kind 0"}}) {
    try {
      paramdb::BuildDatabase(withProfile(r.model, r.mode), dir.path(), paramdb::Scrambler());
      ADD_FAILURE() << r.words;
    } catch (const paramdb::DescriptionError& e) {
      EXPECT_NE(std::string(e.what()).find(r.words), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("ink table 200"), std::string::npos) << e.what();
    }
  }
}

// Tables generated from profiles work in the colour library: the sample
// printer with its CMYK ink table and its default matching table taken from
// profiles, built and initialised.
TEST(InkGen, ProfileTablesInitialiseTheColourLibrary) {
  testsupport::TempDir dir;
  ASSERT_TRUE(WriteCmykProfile(dir.File("cmyk.icc")));
  WriteSrgbProfile(dir.File("srgb.icc"));
  std::ifstream sample(PARAMDB_SAMPLE_JSON);
  nlohmann::json description = nlohmann::json::parse(sample);
  for (auto& table : description["colorTables"]) {
    if (table["id"] == 200)
      table["generate"] = {{"profile", "cmyk.icc"}, {"inks", 4}, {"intent", 1}};
    if (table["id"] == 100) {
      table["generate"] = {{"sourceProfile", "srgb.icc"}, {"targetProfile", "srgb.icc"}};
    }
  }
  paramdb::BuildDatabase(description, dir.path(), paramdb::Scrambler())
      .WriteFile(dir.File("icc.db"));
  JobSettings s = paramdb::JobFromJson(R"({"modelId": 1, "printMode": 1})");
  std::strncpy(s.databaseName, "icc.db", sizeof s.databaseName - 1);
  s.databaseDir = dir.path().c_str();
  ColorContext* context = nullptr;
  ASSERT_GE(WC4Init(&context, &s), 0);
  // A gray line converts to black ink rising with the gray's darkness.
  ASSERT_EQ(WC4InitColorConversion(context, 0, nullptr), 4);
  uint8_t rgb[3 * 3] = {255, 255, 255, 128, 128, 128, 0, 0, 0};
  uint8_t planes[4][3] = {};
  LineBuffers buffers = {PF_RGB24, rgb, {planes[0], planes[1], planes[2], planes[3]}};
  ASSERT_EQ(WC4LineColorConversion(&buffers, 3, 0, 0, 3, context), 0);
  EXPECT_LE(planes[3][0], 2);
  EXPECT_GT(planes[3][1], planes[3][0]);
  EXPECT_GT(planes[3][2], planes[3][1]);
  WC4Close(context);
}

}  // namespace
