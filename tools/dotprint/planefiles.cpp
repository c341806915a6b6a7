#include "planefiles.h"

#include <algorithm>

namespace dotprint {

bool DotSink::WritePlaneRows(size_t, const uint8_t*, size_t, int, std::string*) { return true; }

bool DotSink::WriteBand(const uint8_t* const*, const size_t*, int, std::string*) { return true; }

std::string PlaneFiles::PathOf(const std::string& dir, int component, const std::string& ink) {
  std::string name = ink;
  std::replace(name.begin(), name.end(), ' ', '-');
  return dir + "/plane" + std::to_string(component) + "-" + name + ".png";
}

bool PlaneFiles::Open(const DotLayout& layout, std::string* error) {
  writers_.clear();
  for (const DotPlane& plane : layout.planes) {
    const int levels = (1 << plane.bits) - 1;
    std::vector<PaletteEntry> palette;
    for (int v = 0; v <= levels; ++v) {
      auto mix = [&](int paper, int full) {
        return static_cast<uint8_t>(paper + (full - paper) * v / levels);
      };
      palette.push_back(
          {mix(255, plane.color.r), mix(255, plane.color.g), mix(255, plane.color.b)});
    }
    auto writer = std::make_unique<PngWriter>();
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
  for (const std::unique_ptr<PngWriter>& writer : writers_) {
    if (!writer->Close()) {
      *error = writer->error();
      return false;
    }
  }
  return true;
}

}  // namespace dotprint
