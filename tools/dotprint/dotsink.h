// Where the pipeline sends the dot rows of each band: plane files, a raster
// stream of a print queue, or whatever else a host prints to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pngwriter.h"

namespace dotprint {

// One halftoned component of the job.
struct DotPlane {
  int component = 0;     // ink channel 0-7
  std::string ink;       // "cyan", "light magenta" ...
  int bits = 0;          // 1, 2, 4 or 8 per pixel, packed most significant bits first
  bool twoDots = false;  // a 2-bit pixel is two dots side by side (double width)
  PaletteEntry color;    // printed colour at full coverage
  std::string path;      // plane file, when the job writes plane files
};

struct DotLayout {
  int width = 0, height = 0;     // in pixels
  int dpiX = 0, dpiY = 0;        // pixels per inch on paper (a double-width pixel is two dots)
  std::vector<DotPlane> planes;  // by ascending component
};

class DotSink {
 public:
  virtual ~DotSink() = default;

  // Called once before the first band. False with *error when the sink
  // cannot take the job.
  virtual bool Open(const DotLayout& layout, std::string* error) = 0;
  // The `count` rows of plane `plane` of one band (`stride` bytes apart).
  // Bands come in order; calls for different planes may run at the same time.
  virtual bool WritePlaneRows(size_t plane, const uint8_t* rows, size_t stride, int count,
                              std::string* error);
  // The same band, every plane at once (rows[i] and strides[i] for plane i),
  // one call at a time, bands in order.
  virtual bool WriteBand(const uint8_t* const* rows, const size_t* strides, int count,
                         std::string* error);
  // Called once after the last band.
  virtual bool Close(std::string* error) = 0;
};

}  // namespace dotprint
