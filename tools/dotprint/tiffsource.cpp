// TIFF reader: strip images of 8-bit gray or RGB samples are read scanline by
// scanline; every other layout (tiles, palettes, 16-bit, separate planes) goes
// through libtiff's RGBA decoder, which needs the whole picture in memory.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "rowsource.h"

namespace dotprint {
namespace {

thread_local char tiffMessage[256];

void OnTiffError(const char* module, const char* format, va_list args) {
  char text[200];
  std::vsnprintf(text, sizeof text, format, args);
  std::snprintf(tiffMessage, sizeof tiffMessage, "%s%s%s", module ? module : "", module ? ": " : "",
                text);
}

void OnTiffWarning(const char*, const char*, va_list) {}

class TiffSource final : public RowSource {
 public:
  TiffSource(TIFF* tiff, int width, int height, int channels, int samples, bool minIsWhite,
             std::vector<uint32_t> whole)
      : RowSource(width, height, channels, "TIFF"),
        tiff_(tiff),
        samples_(samples),
        minIsWhite_(minIsWhite),
        whole_(std::move(whole)),
        row_(static_cast<size_t>(TIFFScanlineSize(tiff))) {}
  ~TiffSource() override { TIFFClose(tiff_); }

  bool ReadRows(uint8_t* rows, int count) override {
    const int colors = channels();
    for (int i = 0; i < count; ++i, ++next_) {
      if (next_ >= height()) return Fail("TIFF: read past the last row");
      uint8_t* out = rows + static_cast<size_t>(width()) * colors * static_cast<size_t>(i);
      if (!whole_.empty()) {
        const uint32_t* in = &whole_[static_cast<size_t>(width()) * static_cast<size_t>(next_)];
        for (int x = 0; x < width(); ++x) {
          const uint32_t p = in[x];
          const int a = static_cast<int>(TIFFGetA(p));
          const int rgb[3] = {static_cast<int>(TIFFGetR(p)), static_cast<int>(TIFFGetG(p)),
                              static_cast<int>(TIFFGetB(p))};
          for (int c = 0; c < 3; ++c) {
            out[3 * x + c] = static_cast<uint8_t>((rgb[c] * a + 255 * (255 - a) + 127) / 255);
          }
        }
        continue;
      }
      tiffMessage[0] = '\0';
      if (TIFFReadScanline(tiff_, row_.data(), static_cast<uint32_t>(next_), 0) < 0) {
        return Fail(std::string("TIFF: ") + (tiffMessage[0] ? tiffMessage : "cannot read row"));
      }
      const uint8_t* in = row_.data();
      for (int x = 0; x < width(); ++x, in += samples_) {
        // Extra samples beyond the colours are alpha: lay the pixel over white.
        const int a = samples_ > colors ? in[colors] : 255;
        for (int c = 0; c < colors; ++c) {
          const int v = minIsWhite_ ? 255 - in[c] : in[c];
          out[colors * x + c] = static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
        }
      }
    }
    return true;
  }

 private:
  TIFF* tiff_;
  int samples_;
  bool minIsWhite_;
  int next_ = 0;
  std::vector<uint32_t> whole_;
  std::vector<uint8_t> row_;
};

}  // namespace

std::unique_ptr<RowSource> OpenTiff(const std::string& path, std::string* error) {
  TIFFSetErrorHandler(OnTiffError);
  TIFFSetWarningHandler(OnTiffWarning);
  tiffMessage[0] = '\0';
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) {
    *error = path + ": not a readable TIFF: " + tiffMessage;
    return nullptr;
  }
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;
  if (width == 0 || height == 0 || width > 32767 || height > 1000000) {
    *error = path + ": TIFF size " + std::to_string(width) + " x " + std::to_string(height) +
             " is outside 1 ... 32767 columns";
    TIFFClose(tiff);
    return nullptr;
  }
  const bool gray = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool rgb = photometric == PHOTOMETRIC_RGB;
  const bool streamable =
      !TIFFIsTiled(tiff) && bits == 8 && planar == PLANARCONFIG_CONTIG &&
      ((gray && (samples == 1 || samples == 2)) || (rgb && (samples == 3 || samples == 4)));
  if (streamable) {
    return std::make_unique<TiffSource>(
        tiff, static_cast<int>(width), static_cast<int>(height), gray ? 1 : 3, samples,
        photometric == PHOTOMETRIC_MINISWHITE, std::vector<uint32_t>());
  }
  std::vector<uint32_t> whole(static_cast<size_t>(width) * height);
  if (!TIFFReadRGBAImageOriented(tiff, width, height, whole.data(), ORIENTATION_TOPLEFT, 0)) {
    *error = path + ": TIFF layout cannot be decoded: " + tiffMessage;
    TIFFClose(tiff);
    return nullptr;
  }
  return std::make_unique<TiffSource>(tiff, static_cast<int>(width), static_cast<int>(height), 3, 4,
                                      false, std::move(whole));
}

}  // namespace dotprint
