/*
 * Loads the dot planes named by a print's JSON summary and averages their dots over pixel
 * rectangles. The summary gives each plane its ink, bit depth and level count, from which the
 * value of a full dot is derived; the PNG then supplies the size and the dots. The planes are
 * accepted only if they agree in size, so one pixel rectangle is valid for the whole set. After
 * that, Coverage needs nothing but the plane itself.
 */
#include "dotplanes.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

namespace simprinter {
namespace {

constexpr uint64_t kMaxPlaneDots = 300000000;  // an A3 page at 1200 dpi

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Must not return, since libpng expects its error handler to leave by a jump. The message goes
// into the string registered with png_create_read_struct, and control resumes at the setjmp in
// ReadPlanePng.
void OnPngError(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  if (text != nullptr) *text = message;
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

// Reads a palette or gray PNG of 1, 2, 4 or 8 bits as one dot value per pixel.
bool ReadPlanePng(const std::string& path, DotPlane* plane, std::string* error) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = path + ": cannot open the dot plane";
    return false;
  }
  std::string message;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A null info covers both failures, because it is also null when png could not be created.
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = path + ": out of memory";
    return false;
  }
  // Declared before setjmp so that it is still in scope after a jump back and is freed by the
  // normal return.
  std::vector<png_bytep> rows;
  // Zero on the direct call; nonzero when OnPngError jumps here from a later libpng call.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    *error = path + ": " + message;
    return false;
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int bits = png_get_bit_depth(png, info);
  const int type = png_get_color_type(png, info);
  if ((type != PNG_COLOR_TYPE_PALETTE && type != PNG_COLOR_TYPE_GRAY) || bits > 8 || width == 0 ||
      height == 0 || width > 32767 || height > 1000000) {
    png_destroy_read_struct(&png, &info, nullptr);
    *error = path + ": not a dot plane (palette or gray, up to 8 bits, at most 32767 columns)";
    return false;
  }
  // Unpacks 1, 2 and 4 bit pixels to one byte each without scaling them, so a 2-bit dot stays 0 to
  // 3 and a palette pixel stays its index. It has to precede png_read_update_info.
  png_set_packing(png);
  png_read_update_info(png, info);
  plane->width = static_cast<int>(width);
  plane->height = static_cast<int>(height);
  plane->dots.assign(static_cast<size_t>(width) * height, 0);
  // The row pointers lead straight into plane->dots, so that vector must not be resized until the
  // image has been read.
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = plane->dots.data() + static_cast<size_t>(width) * y;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

// Clips the rectangle to the plane and returns 0 if nothing is left. Dots above fullDot count as
// full: with fullDot 2, the dots 3 and 1 add up to 2 + 1 = 3 of a possible 4, giving 0.75.
double DotPlane::Coverage(int x0, int y0, int x1, int y1) const {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width);
  y1 = std::min(y1, height);
  if (x1 <= x0 || y1 <= y0) return 0;
  uint64_t sum = 0;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = dots.data() + static_cast<size_t>(width) * static_cast<size_t>(y);
    for (int x = x0; x < x1; ++x) sum += std::min<int>(row[x], fullDot);
  }
  return static_cast<double>(sum) /
         (static_cast<double>(fullDot) * static_cast<double>(x1 - x0) * (y1 - y0));
}

// Planes are appended as they are read, so after a failure *planes may hold some of them and
// should not be used.
bool ReadDotPlanes(const std::string& dir, std::vector<DotPlane>* planes, std::string* error) {
  const std::string path = (std::filesystem::path(dir) / "summary.json").string();
  std::ifstream file(path);
  if (!file) {
    *error = path + ": cannot open dotprint's summary";
    return false;
  }
  nlohmann::json summary;
  try {
    summary = nlohmann::json::parse(file);
    const auto& settings = summary.at("settings");
    const auto& resolution = settings.at("resolution");
    // Dot pairs at twice the horizontal resolution are not modelled.
    if (resolution.size() == 2 && resolution[0] != resolution[1]) {
      *error = path + ": the print has unequal resolutions; only square dots are simulated";
      return false;
    }
    const auto& components = summary.at("parameterSet").at("components");
    for (const auto& p : summary.at("dotPlanes")) {
      DotPlane plane;
      plane.ink = p.at("ink").get<std::string>();
      const int component = p.at("component").get<int>();
      const int bits = p.at("bits").get<int>();
      if (bits != 1 && bits != 2 && bits != 4 && bits != 8) {
        *error = path + ": " + plane.ink + " has " + std::to_string(bits) + "-bit dots";
        return false;
      }
      // Stays 0 when the parameter set does not list the component; the full dot then follows from
      // the bit depth alone.
      unsigned levels = 0;
      for (const auto& c : components) {
        if (c.at("component").get<int>() == component) levels = c.at("levels").get<unsigned>();
      }
      // A set's level count below the bit depth's tops out at levels - 1.
      const unsigned top = (1u << bits) - 1;
      // Two bits with 3 levels give a full dot of 2, not 3. Level counts of 0 or 1 fall back to
      // the top value, which keeps fullDot at 1 or more and Coverage's divisor above zero.
      plane.fullDot = static_cast<int>(levels >= 2 && levels - 1 < top ? levels - 1 : top);
      if (p.at("file").is_null()) {
        *error = path + ": dotprint wrote no dot planes (--no-planes)";
        return false;
      }
      // Only the file name is kept, so the planes are still found after the output directory has
      // been moved.
      const std::string name =
          std::filesystem::path(p.at("file").get<std::string>()).filename().string();
      if (!ReadPlanePng((std::filesystem::path(dir) / name).string(), &plane, error)) return false;
      planes->push_back(std::move(plane));
    }
  } catch (const nlohmann::json::exception& e) {
    *error = path + ": not a dotprint summary: " + e.what();
    return false;
  }
  if (planes->empty()) {
    *error = path + ": the summary lists no dot planes";
    return false;
  }
  for (const DotPlane& p : *planes) {
    if (p.width != planes->front().width || p.height != planes->front().height) {
      *error = path + ": the dot planes differ in size";
      return false;
    }
  }
  return true;
}

}  // namespace simprinter
