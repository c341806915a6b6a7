// A source of 8-bit RGB or gray raster rows, read from the top down, band by
// band, so that no source needs to hold the whole page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagelimits.h"

namespace dotprint {

class RowSource {
 public:
  virtual ~RowSource() = default;

  int width() const { return width_; }
  int height() const { return height_; }
  // 1 (gray) or 3 (RGB, red first).
  int channels() const { return channels_; }
  // What the source is, for messages and the summary ("PNG", "test chart").
  const std::string& kind() const { return kind_; }
  const std::string& error() const { return error_; }
  // Where the rows come from, for messages: the file name, "standard input",
  // or empty for sources that are no file.
  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  // What the reader could not honour though it reads the image, for
  // standard error (pages left out, a profile it could not use).
  const std::vector<std::string>& warnings() const { return warnings_; }
  void Warn(std::string message) { warnings_.push_back(std::move(message)); }
  // Orientation as EXIF and TIFF number it (1: rows top down, left to
  // right; 2 to 8: mirrored and turned), and an embedded ICC profile; both
  // found by the readers and applied by OpenImage.
  int orientation() const { return orientation_; }
  const std::vector<uint8_t>& iccProfile() const { return iccProfile_; }
  void SetOrientation(int orientation) { orientation_ = orientation; }
  void SetIccProfile(std::vector<uint8_t> profile) { iccProfile_ = std::move(profile); }

  // Reads the next `count` rows into `rows` (width * channels bytes each, no
  // padding). False when the data is broken; error() then says why.
  virtual bool ReadRows(uint8_t* rows, int count) = 0;

  // Sources whose rows are a pure function of the row number can render any
  // rows from any thread; readers of files cannot.
  virtual bool CanRenderRows() const { return false; }
  // (Defined here, so that a program that reads no image files does not
  // pull in the image readers and their libraries with this class.)
  virtual void RenderRows(int /*firstRow*/, int /*count*/, uint8_t* /*rows*/) const {}

 protected:
  RowSource(int width, int height, int channels, std::string kind)
      : width_(width), height_(height), channels_(channels), kind_(std::move(kind)) {}
  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

 private:
  int width_;
  int height_;
  int channels_;
  std::string kind_;
  std::string error_;
  std::string name_;
  std::vector<std::string> warnings_;
  int orientation_ = 1;
  std::vector<uint8_t> iccProfile_;
};

// Opens a PNG, JPEG, TIFF, PNM or PAM file, told apart by its first bytes,
// converts an embedded ICC profile's colours to sRGB and applies the
// orientation. Null with *error (naming the file) when the file cannot be
// read, is of no supported kind or does not fit `limits`.
std::unique_ptr<RowSource> OpenImage(const std::string& path, std::string* error,
                                     const ImageLimits& limits = {});

// Reads standard input to its end and opens what it held as OpenImage does;
// messages call it "standard input".
std::unique_ptr<RowSource> OpenStandardInput(std::string* error, const ImageLimits& limits = {});

// The largest image the readers take, and the message for a size outside it
// (naming the dimension refused); empty when the size is within.
constexpr long kMaxImageWidth = 32767, kMaxImageHeight = 1000000;
std::string SizeRefusal(const std::string& path, const std::string& format, long width,
                        long height);

// The readers behind OpenImage.
std::unique_ptr<RowSource> OpenPng(const std::string& path, std::string* error,
                                   const ImageLimits& limits = {});
std::unique_ptr<RowSource> OpenJpeg(const std::string& path, std::string* error,
                                    const ImageLimits& limits = {});
std::unique_ptr<RowSource> OpenTiff(const std::string& path, std::string* error,
                                    const ImageLimits& limits = {});
std::unique_ptr<RowSource> OpenPnm(const std::string& path, std::string* error,
                                   const ImageLimits& limits = {});

}  // namespace dotprint
