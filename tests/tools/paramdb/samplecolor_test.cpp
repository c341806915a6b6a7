// Colour of the sample printer's prints: RGB converted by the colour library
// with the sample database, each ink's level taken through its halftone tone
// curve to a coverage, and the coverages laid on paper by the preview's own
// renderer (or, for a set that keeps pairs of inks apart, by the ink model's
// print of that placement). Grays must print neutral, colours recognisably themselves, and
// white without ink, on every set that prints four, six or seven inks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

#include "chromexa.h"
#include "common/paramset.h"
#include "dbdump.h"
#include "grayramp.h"
#include "inkgen.h"
#include "inks.h"
#include "previewrenderer.h"
#include "sampletools.h"

namespace {

struct Lab {
  double l, a, b;
  double Chroma() const { return std::hypot(a, b); }
  double HueDegrees() const {
    const double h = std::atan2(b, a) * 180 / 3.14159265358979;
    return h < 0 ? h + 360 : h;
  }
};

// CIE L*a*b* (D65 white) of an sRGB colour.
Lab LabOf(const uint8_t rgb[3]) {
  double lin[3];
  for (int c = 0; c < 3; ++c) lin[c] = static_cast<double>(dotprint::SrgbToLinear(rgb[c]));
  const double x = (0.4124 * lin[0] + 0.3576 * lin[1] + 0.1805 * lin[2]) / 0.95047;
  const double y = 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
  const double z = (0.0193 * lin[0] + 0.1192 * lin[1] + 0.9505 * lin[2]) / 1.08883;
  const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

struct Rgb {
  uint8_t r, g, b;
};

// One set of the sample printer and what its prints look like.
class SamplePrint {
 public:
  explicit SamplePrint(const paramdbtest::SampleJob& job) {
    const std::filesystem::path db(PARAMDB_SAMPLE_DB);
    name_ = db.filename().string();
    dir_ = db.parent_path().string();
    settings_ = job.settings;
    std::strncpy(settings_.databaseName, name_.c_str(), sizeof settings_.databaseName - 1);
    settings_.databaseDir = dir_.c_str();
    const auto entries = paramdb::ReadEntries(paramdbtest::SampleDatabase());
    const auto& table =
        paramdbtest::EntryOf(entries, 8, static_cast<uint32_t>(1000 + job.settings.modelId));
    common::ParamSet set;
    if (common::SelectFromTable(table.data.data(), static_cast<uint32_t>(table.data.size()),
                                settings_, &set) != 0) {
      return;
    }
    if (WC4Init(&context_, &settings_) < 0) return;
    mode_ = WC4InitColorConversion(context_, INPUT_DIRECT, nullptr);
    if (mode_ != MODE_CMYK && mode_ != MODE_INK6 && mode_ != MODE_INK7) return;
    std::vector<dotprint::PreviewInk> inks;
    for (uint32_t c = 0; c < 8; ++c) {
      if (set.halftone.components[c].outputBits == 0) continue;
      components_.push_back(c);
      curves_.push_back(paramdbtest::ToneCurveOf(entries, set.halftone.halftoneTableId, c));
      inks.push_back({8, dotprint::InkOf(static_cast<int>(c), mode_).color});
    }
    renderer_.emplace(1, 1, 1, inks);
    apart_ = paramdb::PlacementOfSet(entries, set);
  }
  ~SamplePrint() {
    if (context_ != nullptr) WC4Close(context_);
  }
  SamplePrint(const SamplePrint&) = delete;
  SamplePrint& operator=(const SamplePrint&) = delete;

  // Whether the set converts to ink planes (not black only, RGB or a query).
  bool PrintsInks() const { return renderer_.has_value(); }

  // The ink levels of each colour, one plane per channel.
  std::vector<std::vector<uint8_t>> Inks(const std::vector<Rgb>& colors) {
    std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(mode_),
                                             std::vector<uint8_t>(colors.size()));
    std::vector<uint8_t> rgb;
    for (const Rgb& c : colors) rgb.insert(rgb.end(), {c.r, c.g, c.b});
    LineBuffers lines;
    std::memset(&lines, 0, sizeof lines);
    lines.sourceFormat = PF_RGB24;
    lines.source = rgb.data();
    for (int p = 0; p < mode_; ++p) lines.planes[p] = planes[static_cast<size_t>(p)].data();
    EXPECT_EQ(
        WC4LineColorConversion(&lines, static_cast<int32_t>(colors.size()), 0, 0, 0, context_), 0);
    return planes;
  }

  // The printed colour of each input colour, as the preview shows a large
  // area of it: each ink covers the fraction its tone curve gives. The
  // renderer lays the inks' dots independently; pairs the set keeps apart
  // are laid so by the ink model (whose independent print is the renderer's,
  // InkModelMatchesThePreview).
  std::vector<Lab> Printed(const std::vector<Rgb>& colors) {
    const auto planes = Inks(colors);
    std::vector<Lab> out;
    for (size_t x = 0; x < colors.size(); ++x) {
      std::vector<uint8_t> dots;
      for (size_t i = 0; i < components_.size(); ++i) {
        const uint8_t level = planes[components_[i]][x];
        dots.push_back(static_cast<uint8_t>(
            std::lround(255.0 * static_cast<double>(curves_[i][level]) / 4080)));
      }
      std::vector<const uint8_t*> rows;
      for (const uint8_t& d : dots) rows.push_back(&d);
      const std::vector<size_t> strides(dots.size(), 1);
      uint8_t rgb[3];
      renderer_->RenderRow(rows.data(), strides.data(), 1, rgb);
      if (apart_ != paramdb::DotPlacement{}) {
        std::array<double, 8> coverage{};
        for (size_t i = 0; i < components_.size(); ++i) coverage[components_[i]] = dots[i] / 255.0;
        const std::array<double, 3> linear = paramdb::PrintedLinear(coverage, apart_);
        for (int c = 0; c < 3; ++c)
          rgb[c] = dotprint::LinearToSrgb(static_cast<float>(linear[static_cast<size_t>(c)]));
      }
      out.push_back(LabOf(rgb));
    }
    return out;
  }

 private:
  std::string name_, dir_;
  JobSettings settings_{};
  ColorContext* context_ = nullptr;
  int mode_ = 0;
  std::vector<uint32_t> components_;
  std::vector<std::vector<int64_t>> curves_;
  std::optional<dotprint::PreviewRenderer> renderer_;
  paramdb::DotPlacement apart_;
};

// The sample jobs, and the three-ink RGB output set once more with the
// library writing ink planes from its table (the host then prints the three
// colour planes).
std::vector<paramdbtest::SampleJob> PrintJobs() {
  std::vector<paramdbtest::SampleJob> jobs = paramdbtest::SampleJobs();
  for (size_t i = 0, n = jobs.size(); i < n; ++i) {
    if (jobs[i].settings.rgbOutput != 1) continue;
    paramdbtest::SampleJob planes = jobs[i];
    planes.name += " (ink planes)";
    planes.settings.rgbOutput = 0;
    jobs.push_back(planes);
  }
  return jobs;
}

TEST(SampleColorTest, GraysPrintNeutralAndInOrder) {
  std::vector<Rgb> ramp;
  for (int v = 0; v <= 255; ++v) {
    const auto g = static_cast<uint8_t>(v);
    ramp.push_back({g, g, g});
  }
  int checked = 0;
  for (const auto& job : PrintJobs()) {
    SamplePrint print(job);
    if (!print.PrintsInks()) continue;
    SCOPED_TRACE(job.name);
    ++checked;
    const auto white = print.Inks({{255, 255, 255}});
    for (const auto& plane : white) EXPECT_EQ(plane[0], 0);
    const std::vector<Lab> lab = print.Printed(ramp);
    // Lighter input never prints darker; the allowance is a little above one
    // sRGB step of the preview in the shadows, where the 300 % ink limit hands
    // part of the gray to black (the seven-ink set dips by 0.64 there).
    double worst = 0, lightest = 0;
    for (size_t v = 0; v < lab.size(); ++v) {
      worst = std::max(worst, lab[v].Chroma());
      EXPECT_GE(lab[v].l, lightest - 0.8) << "gray " << v;
      lightest = std::max(lightest, lab[v].l);
    }
    EXPECT_LT(worst, 2.5);
    // Paper white, and a black that is dark.
    EXPECT_GT(lab.back().l, 99.5);
    EXPECT_LT(lab.front().l, 10);
  }
  EXPECT_GE(checked, 12);
}

TEST(SampleColorTest, ColorsKeepTheirHue) {
  struct Case {
    const char* what;
    Rgb in;
    double hueLow, hueHigh;  // L*a*b* hue angle of the print, degrees
    double minChroma;
  };
  // clang-format off
  const Case cases[] = {
      {"red",           {255, 0, 0},     15,  60,  50},
      {"yellow",        {255, 255, 0},   80,  105, 50},
      {"green",         {0, 255, 0},     120, 170, 40},
      {"cyan",          {0, 255, 255},   200, 260, 30},
      {"blue",          {0, 0, 255},     260, 320, 30},
      {"magenta",       {255, 0, 255},   320, 360, 50},
      {"sky",           {110, 160, 225}, 240, 290, 15},
      {"pale sky",      {200, 220, 240}, 230, 290, 5},
      {"light skin",    {241, 194, 167}, 35,  75,  10},
      {"medium skin",   {198, 134, 100}, 35,  75,  15},
      {"dark skin",     {105, 62, 45},   30,  75,  8},
  };
  // clang-format on
  std::vector<Rgb> colors;
  for (const Case& c : cases) colors.push_back(c.in);
  for (const auto& job : PrintJobs()) {
    SamplePrint print(job);
    if (!print.PrintsInks()) continue;
    SCOPED_TRACE(job.name);
    const std::vector<Lab> lab = print.Printed(colors);
    for (size_t i = 0; i < colors.size(); ++i) {
      SCOPED_TRACE(cases[i].what);
      EXPECT_GT(lab[i].Chroma(), cases[i].minChroma);
      EXPECT_GE(lab[i].HueDegrees(), cases[i].hueLow);
      EXPECT_LE(lab[i].HueDegrees(), cases[i].hueHigh);
    }
  }
}

// The balanced model's own forward model is the preview's: the same
// coverages give the same colour through the renderer.
TEST(SampleColorTest, InkModelMatchesThePreview) {
  const std::array<double, 8> coverages[] = {
      {0.3, 0, 0, 0, 0, 0, 0, 0},
      {0, 0.5, 0.2, 0, 0, 0, 0, 0},
      {0.2, 0.4, 0.6, 0.1, 0, 0, 0, 0},
      {0.1, 0.1, 0.2, 0.3, 0.5, 0.6, 0.7, 0},
  };
  for (const auto& a : coverages) {
    std::vector<dotprint::PreviewInk> inks;
    std::vector<uint8_t> dots;
    for (int c = 0; c < 7; ++c) {
      inks.push_back({8, dotprint::InkOf(c, 7).color});
      dots.push_back(static_cast<uint8_t>(std::lround(a[static_cast<size_t>(c)] * 255)));
    }
    const dotprint::PreviewRenderer renderer(1, 1, 1, inks);
    std::vector<const uint8_t*> rows;
    for (const uint8_t& d : dots) rows.push_back(&d);
    const std::vector<size_t> strides(dots.size(), 1);
    uint8_t rgb[3];
    renderer.RenderRow(rows.data(), strides.data(), 1, rgb);
    std::array<double, 8> rounded{};
    for (size_t c = 0; c < 7; ++c) rounded[c] = dots[c] / 255.0;
    const std::array<double, 3> model = paramdb::PrintedLinear(rounded);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(rgb[c], dotprint::LinearToSrgb(static_cast<float>(model[static_cast<size_t>(c)])),
                  1)
          << c;
    }
  }
}

}  // namespace
