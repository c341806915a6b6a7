// Generators of colour table grids.
#include "inkgen.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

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
void StoreInks(PlanarGrid& grid, size_t p, uint32_t inks, double c, double m, double y, double k) {
  if (inks == 4) {
    grid[0][p] = ToByte(c);
    grid[1][p] = ToByte(m);
    grid[3][p] = ToByte(k);
  } else {
    const auto [darkC, lightC] = LightInkSplit(c);
    const auto [darkM, lightM] = LightInkSplit(m);
    grid[0][p] = ToByte(darkC);
    grid[1][p] = ToByte(darkM);
    grid[4][p] = ToByte(lightC);
    grid[5][p] = ToByte(lightM);
    if (inks == 7) {
      const auto [darkK, lightK] = LightInkSplit(k);
      grid[3][p] = ToByte(darkK);
      grid[6][p] = ToByte(lightK);
    } else {
      grid[3][p] = ToByte(k);
    }
  }
  grid[2][p] = ToByte(y);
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

PlanarGrid ProfileInkGrid(const std::string& profilePath, uint32_t inks,
                          const std::vector<uint8_t>& levels, uint32_t intent) {
  CheckInks(inks);
  CheckIntent(intent);
  ProfilePtr srgb(cmsCreate_sRGBProfile());
  ProfilePtr output = OpenProfile(profilePath);
  if (cmsGetColorSpace(output.get()) != cmsSigCmykData) {
    throw std::runtime_error("the ICC profile " + profilePath + " is not a CMYK profile");
  }
  TransformPtr transform(
      cmsCreateTransform(srgb.get(), TYPE_RGB_8, output.get(), TYPE_CMYK_8, intent, 0));
  if (!transform) throw std::runtime_error("no transform from sRGB to " + profilePath);
  const size_t g = levels.size();
  PlanarGrid grid = EmptyGrid(inks, g);
  for (size_t i0 = 0; i0 < g; ++i0) {
    for (size_t i1 = 0; i1 < g; ++i1) {
      for (size_t i2 = 0; i2 < g; ++i2) {
        const uint8_t rgb[3] = {levels[i0], levels[i1], levels[i2]};
        uint8_t cmyk[4] = {};
        cmsDoTransform(transform.get(), rgb, cmyk, 1);
        StoreInks(grid, GridIndex(g, i0, i1, i2), inks, cmyk[0] / 255.0, cmyk[1] / 255.0,
                  cmyk[2] / 255.0, cmyk[3] / 255.0);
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
