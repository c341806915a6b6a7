/*
 * Writes each plane of a dot layout to its own palette PNG and clears leftover plane files from a
 * directory. Open fills writers_ in the order of layout.planes, WritePlaneRows picks a writer by
 * that same index, and Close finishes them in turn. A failing step returns false with its reason
 * in *error.
 */
#include "planefiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace dotprint {

bool DotSink::WritePlaneRows(size_t, const uint8_t*, size_t, int, std::string*) { return true; }

// Accepting and ignoring the data lets a sink override only the form it takes; PlaneFiles inherits
// this one.
bool DotSink::WriteBand(const uint8_t* const*, const size_t*, int, std::string*) { return true; }

std::string PlaneFiles::PathOf(const std::string& dir, int component, const std::string& ink) {
  std::string name = ink;
  std::replace(name.begin(), name.end(), ' ', '-');
  return dir + "/plane" + std::to_string(component) + "-" + name + ".png";
}

bool PlaneFiles::RemoveOthers(const std::string& dir, const std::vector<std::string>& kept,
                              std::string* error) {
  namespace fs = std::filesystem;
  std::error_code listing;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, listing)) {
    const std::string name = entry.path().filename().string();
    // Starts after the five letters of "plane"; in "plane12-Light-Cyan.png" the scan stops at 7,
    // on the dash.
    size_t digits = 5;
    while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
    const bool plane = name.rfind("plane", 0) == 0 && digits > 5 && digits < name.size() &&
                       name[digits] == '-' && name.size() > 4 &&
                       name.compare(name.size() - 4, 4, ".png") == 0;
    std::error_code failed;
    if (!plane || !entry.is_regular_file(failed)) continue;
    // Compares the files themselves, so another spelling of the same path still counts as kept. A
    // kept path that does not exist yet matches nothing.
    const bool keep = std::any_of(kept.begin(), kept.end(), [&entry](const std::string& k) {
      std::error_code ignored;
      return fs::equivalent(entry.path(), k, ignored);
    });
    if (!keep && !fs::remove(entry.path(), failed)) {
      *error = entry.path().string() +
               ": cannot remove the plane of an earlier run: " + failed.message();
      return false;
    }
  }
  // A directory that cannot be opened gives an end iterator: the loop is skipped and the error
  // surfaces here.
  if (listing) {
    *error = dir + ": cannot list the output directory: " + listing.message();
    return false;
  }
  return true;
}

bool PlaneFiles::Open(const DotLayout& layout, std::string* error) {
  writers_.clear();
  for (const DotPlane& plane : layout.planes) {
    const int levels = (1 << plane.bits) - 1;
    std::vector<PaletteEntry> palette;
    for (int v = 0; v <= levels; ++v) {
      // Value 0 is white paper and the top value full ink. With 2 bits and a full channel of 55,
      // value 1 gives 255 - 200 / 3 = 189.
      auto mix = [&](int paper, int full) {
        return static_cast<uint8_t>(paper + (full - paper) * v / levels);
      };
      palette.push_back(
          {mix(255, plane.color.r), mix(255, plane.color.g), mix(255, plane.color.b)});
    }
    auto writer = std::make_unique<PngWriter>();
    writer->SetDensity(layout.dpiX, layout.dpiY);
    if (!writer->OpenPalette(plane.path, layout.width, layout.height, plane.bits, palette)) {
      *error = writer->error();
      return false;
    }
    writers_.push_back(std::move(writer));
  }
  return true;
}

bool PlaneFiles::WritePlaneRows(size_t plane, const uint8_t* rows, size_t stride, int count,
                                std::string* error) {
  PngWriter& writer = *writers_[plane];
  for (int r = 0; r < count; ++r) {
    if (!writer.WriteRow(rows + stride * static_cast<size_t>(r))) {
      *error = writer.error();
      return false;
    }
  }
  return true;
}

bool PlaneFiles::Close(std::string* error) {
  // The first failure ends the loop; later writers stay unfinished and discard their output when
  // destroyed.
  for (const std::unique_ptr<PngWriter>& writer : writers_) {
    if (!writer->Close()) {
      *error = writer->error();
      return false;
    }
  }
  return true;
}

}  // namespace dotprint
