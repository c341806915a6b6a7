// A source of 8-bit RGB or gray raster rows, read from the top down, band by
// band, so that no source needs to hold the whole page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

  // Reads the next `count` rows into `rows` (width * channels bytes each, no
  // padding). False when the data is broken; error() then says why.
  virtual bool ReadRows(uint8_t* rows, int count) = 0;

  // Sources whose rows are a pure function of the row number can render any
  // rows from any thread; readers of files cannot.
  virtual bool CanRenderRows() const { return false; }
  virtual void RenderRows(int firstRow, int count, uint8_t* rows) const;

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
};

// Opens a PNG, JPEG, TIFF or PNM file, told apart by its first bytes. Null
// with *error set when the file cannot be read or is of no supported kind.
std::unique_ptr<RowSource> OpenImage(const std::string& path, std::string* error);

// Reads standard input to its end and opens what it held as OpenImage does;
// messages call it "standard input".
std::unique_ptr<RowSource> OpenStandardInput(std::string* error);

// The readers behind OpenImage.
std::unique_ptr<RowSource> OpenPng(const std::string& path, std::string* error);
std::unique_ptr<RowSource> OpenJpeg(const std::string& path, std::string* error);
std::unique_ptr<RowSource> OpenTiff(const std::string& path, std::string* error);
std::unique_ptr<RowSource> OpenPnm(const std::string& path, std::string* error);

}  // namespace dotprint
