/*
 * Opens a TIFF whose samples are ink amounts and serves it as rows of interleaved 8-bit values.
 * OpenDeviceImage reads the layout, refuses what the row reader is not made for, and only then
 * hands the open TIFF to a DeviceTiff, which owns it from there on. ReadRows relies on those
 * checks: it takes for granted interleaved strips of 8- or 16-bit samples. Rows are read top down
 * through one scanline buffer; narrowing to 8 bits and complementing light samples happen on the
 * way out.
 */
#include "deviceink.h"

#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "tiffmessage.h"

namespace dotprint {
namespace {

// Takes over the TIFF handle: the destructor closes it, so whoever constructs this object must
// not. The scanline buffer is sized once, by libtiff's own scanline size.
class DeviceTiff final : public RowSource {
 public:
  DeviceTiff(TIFF* tiff, int width, int height, int channels, int bits, bool complement)
      : RowSource(width, height, channels, "device TIFF"),
        tiff_(tiff),
        bits_(bits),
        complement_(complement),
        row_(static_cast<size_t>(TIFFScanlineSize(tiff))) {}
  ~DeviceTiff() override { TIFFClose(tiff_); }

  bool ReadRows(uint8_t* rows, int count) override {
    const size_t values = static_cast<size_t>(width()) * static_cast<size_t>(channels());
    const size_t needed = values * static_cast<size_t>(bits_ / 8);
    // The buffer has libtiff's size, while the loops below index it by width, channels and bits;
    // this comparison keeps them inside it when the two disagree.
    if (row_.size() < needed) return Fail("TIFF: the scanline is shorter than its samples");
    // next_ counts rows over the whole image, i only within this call, so successive calls
    // continue where the last one stopped.
    for (int i = 0; i < count; ++i, ++next_) {
      if (next_ >= height()) return Fail("TIFF: read past the last row");
      std::string failure;
      if (!ReadTiffScanline(tiff_, row_.data(), next_, &failure)) return Fail(failure);
      uint8_t* out = rows + values * static_cast<size_t>(i);
      if (bits_ == 8) {
        for (size_t k = 0; k < values; ++k) out[k] = row_[k];
      } else {
        for (size_t k = 0; k < values; ++k) {
          uint16_t v = 0;
          // memcpy reads the sample without assuming that the byte buffer is aligned for 16-bit
          // access.
          std::memcpy(&v, row_.data() + 2 * k, 2);
          // Scales 0 ... 65535 to 0 ... 255 with rounding to nearest: 65535 gives 255, 32768 gives
          // 128, 128 gives 0 and 129 gives 1. The product needs the 32-bit type.
          out[k] = static_cast<uint8_t>((static_cast<uint32_t>(v) * 255 + 32767) / 65535);
        }
      }
      if (complement_) {
        for (size_t k = 0; k < values; ++k) out[k] = static_cast<uint8_t>(255 - out[k]);
      }
    }
    return true;
  }

 private:
  TIFF* tiff_;
  int bits_;
  bool complement_;
  int next_ = 0;
  std::vector<uint8_t> row_;
};

}  // namespace

std::unique_ptr<RowSource> OpenDeviceImage(const std::string& path, std::string* error,
                                           const ImageLimits& limits) {
  CatchTiffMessages();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  // The budget is also given to libtiff, so that a single allocation of its own while opening or
  // decoding is held to maxBytes.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(limits.maxBytes));
  TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
  TIFFOpenOptionsFree(options);
  if (tiff == nullptr) {
    *error = path +
             ": device values are read from TIFF files; this one cannot be read: " + TiffMessage();
    return nullptr;
  }
  const TiffLayout layout = ReadTiffLayout(tiff);
  const uint32_t width = layout.width, height = layout.height;
  const uint16_t bits = layout.bits, samples = layout.samples;
  const uint16_t photometric = layout.photometric, planar = layout.planar;
  std::string refusal;
  if (width == 0 || height == 0 || width > 32767 || height > 1000000) {
    refusal = "size " + std::to_string(width) + " x " + std::to_string(height) +
              " is outside 1 ... 32767 columns";
  } else if (samples < 1 || samples > 8) {
    refusal = std::to_string(samples) + " samples per pixel; device values take 1 to 8 inks";
  } else if (bits != 8 && bits != 16) {
    refusal = std::to_string(bits) + "-bit samples; device values take 8 or 16 bits";
  } else if (TIFFIsTiled(tiff) || planar != PLANARCONFIG_CONTIG) {
    refusal = "tiled or separate-plane layout; device values are read from interleaved strips";
  } else if (photometric != PHOTOMETRIC_SEPARATED && photometric != PHOTOMETRIC_MINISWHITE &&
             photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_RGB) {
    refusal = "photometric interpretation " + std::to_string(photometric) +
              " is not device values (separated, RGB or gray)";
  } else if (refusal = CheckPixels(limits, "device TIFF", width, height); refusal.empty()) {
    // Reading a scanline holds its whole strip.
    refusal = CheckMemory(limits, "a device TIFF strip", TIFFStripSize64(tiff));
  }
  // No DeviceTiff owns the handle yet, so a refusal has to close it here.
  if (!refusal.empty()) {
    *error = path + ": " + refusal;
    TIFFClose(tiff);
    return nullptr;
  }
  // Light samples are turned into ink: an RGB value of 255 (white) becomes 0, no ink. Separated
  // and min-is-white samples pass unchanged.
  const bool complement = photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_MINISBLACK;
  return std::make_unique<DeviceTiff>(tiff, static_cast<int>(width), static_cast<int>(height),
                                      samples, bits, complement);
}

}  // namespace dotprint
