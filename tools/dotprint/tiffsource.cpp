// TIFF reader: strip images of 8-bit gray or RGB samples are read scanline by
// scanline; every other layout (tiles, palettes, 16-bit, separate planes) goes
// through libtiff's RGBA decoder one band of strips or tiles at a time. What
// a strip, a tile and a band need is checked against the budget first, and
// libtiff's own allocations are held to it.
// CMYK (separated) images are refused; of several pages the first is read.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imagemetadata.h"
#include "rowsource.h"
#include "tiffmessage.h"

namespace dotprint {
namespace {

// The warning for the pages after the first, which are not printed; empty
// for a one-page file. Reduced-resolution copies (thumbnails) are no pages.
std::string OtherPages(TIFF* tiff) {
  std::vector<int> pages;
  const tdir_t first = TIFFCurrentDirectory(tiff);
  int page = 1;
  while (TIFFReadDirectory(tiff)) {
    uint32_t type = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SUBFILETYPE, &type);
    if ((type & FILETYPE_REDUCEDIMAGE) == 0) pages.push_back(++page);
  }
  TIFFSetDirectory(tiff, first);
  if (pages.empty()) return "";
  std::string list;
  for (size_t i = 0; i < pages.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == pages.size() ? " and " : ", ") + std::to_string(pages[i]);
  }
  return "the TIFF has " + std::to_string(pages.size() + 1) + " pages; only page 1 is printed (" +
         (pages.size() == 1 ? "page " : "pages ") + list + " left out)";
}

// Scanlines of 8-bit samples straight from the file.
class TiffLineSource final : public RowSource {
 public:
  TiffLineSource(TIFF* tiff, int width, int height, int channels, int samples, bool minIsWhite)
      : RowSource(width, height, channels, "TIFF"),
        tiff_(tiff),
        samples_(samples),
        minIsWhite_(minIsWhite),
        row_(static_cast<size_t>(TIFFScanlineSize64(tiff))) {}
  ~TiffLineSource() override { TIFFClose(tiff_); }

  bool ReadRows(uint8_t* rows, int count) override {
    const int colors = channels();
    for (int i = 0; i < count; ++i, ++next_) {
      if (next_ >= height()) return Fail("TIFF: read past the last row");
      uint8_t* out = rows + static_cast<size_t>(width()) * colors * static_cast<size_t>(i);
      std::string failure;
      if (!ReadTiffScanline(tiff_, row_.data(), next_, &failure)) return Fail(failure);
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
  std::vector<uint8_t> row_;
};

// Any other layout through libtiff's RGBA decoder, `bandRows` stored rows at
// a time, in the file's own orientation (applied afterwards like the other
// formats', since libtiff's decoder would only mirror, never turn).
class TiffRgbaSource final : public RowSource {
 public:
  TiffRgbaSource(TIFF* tiff, int width, int height, int channels, uint32_t bandRows)
      : RowSource(width, height, channels, "TIFF"),
        tiff_(tiff),
        bandRows_(bandRows),
        band_(static_cast<size_t>(width) * bandRows) {}
  ~TiffRgbaSource() override {
    if (started_) TIFFRGBAImageEnd(&image_);
    TIFFClose(tiff_);
  }

  bool Start(uint16_t orientation, std::string* why) {
    char message[1024] = "";
    TiffMessage()[0] = '\0';
    if (!TIFFRGBAImageOK(tiff_, message) || !TIFFRGBAImageBegin(&image_, tiff_, 0, message)) {
      *why = message[0] ? message : TiffMessage();
      return false;
    }
    started_ = true;
    image_.req_orientation = orientation;
    return true;
  }

  bool ReadRows(uint8_t* rows, int count) override {
    const int colors = channels();
    for (int i = 0; i < count; ++i, ++next_) {
      if (next_ >= height()) return Fail("TIFF: read past the last row");
      if (next_ >= bandStart_ + static_cast<int>(bandCount_) && !ReadBand()) return false;
      const uint32_t* in = &band_[static_cast<size_t>(width()) * (next_ - bandStart_)];
      uint8_t* out = rows + static_cast<size_t>(width()) * colors * static_cast<size_t>(i);
      for (int x = 0; x < width(); ++x) {
        const uint32_t p = in[x];
        const int a = static_cast<int>(TIFFGetA(p));
        const int rgb[3] = {static_cast<int>(TIFFGetR(p)), static_cast<int>(TIFFGetG(p)),
                            static_cast<int>(TIFFGetB(p))};
        for (int c = 0; c < colors; ++c) {
          out[colors * x + c] = static_cast<uint8_t>((rgb[c] * a + 255 * (255 - a) + 127) / 255);
        }
      }
    }
    return true;
  }

 private:
  bool ReadBand() {
    bandStart_ = next_;
    bandCount_ = std::min<uint32_t>(bandRows_, static_cast<uint32_t>(height() - next_));
    image_.row_offset = next_;
    image_.col_offset = 0;
    TiffMessage()[0] = '\0';
    if (!TIFFRGBAImageGet(&image_, band_.data(), static_cast<uint32_t>(width()), bandCount_)) {
      return Fail(std::string("TIFF: ") +
                  (TiffMessage()[0] ? TiffMessage() : "cannot decode rows"));
    }
    return true;
  }

  TIFF* tiff_;
  TIFFRGBAImage image_{};
  bool started_ = false;
  uint32_t bandRows_;
  int next_ = 0, bandStart_ = 0;
  uint32_t bandCount_ = 0;
  std::vector<uint32_t> band_;
};

// Why the budget refuses decoding a layout through the RGBA decoder in bands
// of *bandRows; empty when it fits.
std::string RgbaBudget(TIFF* tiff, const ImageLimits& limits, uint32_t width, uint32_t height,
                       uint16_t samples, uint16_t planar, uint32_t* bandRows) {
  uint64_t unitBytes = 0;
  if (TIFFIsTiled(tiff)) {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_TILELENGTH, bandRows);
    unitBytes = TIFFTileSize64(tiff);
  } else {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, bandRows);
    unitBytes = TIFFStripSize64(tiff);
  }
  *bandRows = std::clamp<uint32_t>(*bandRows, 1, height);
  // With separate planes the decoder holds one strip or tile of each.
  if (planar == PLANARCONFIG_SEPARATE) unitBytes *= samples;
  const uint64_t bandBytes = uint64_t{width} * *bandRows * 4;
  std::string refused = CheckMemory(limits, "a TIFF strip or tile", unitBytes);
  if (refused.empty()) {
    refused = CheckMemory(limits, "a TIFF strip or tile and its band", unitBytes + bandBytes);
  }
  return refused;
}

}  // namespace

std::unique_ptr<RowSource> OpenTiff(const std::string& path, std::string* error,
                                    const ImageLimits& limits) {
  CatchTiffMessages();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(limits.maxBytes));
  TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
  TIFFOpenOptionsFree(options);
  if (tiff == nullptr) {
    *error = path + ": not a readable TIFF: " + TiffMessage();
    return nullptr;
  }
  const TiffLayout layout = ReadTiffLayout(tiff);
  const uint32_t width = layout.width, height = layout.height;
  const uint16_t bits = layout.bits, samples = layout.samples;
  const uint16_t photometric = layout.photometric, planar = layout.planar;
  std::string refusal =
      SizeRefusal(path, "TIFF", static_cast<long>(width), static_cast<long>(height));
  if (const std::string budget = CheckPixels(limits, "TIFF", width, height);
      refusal.empty() && !budget.empty()) {
    refusal = path + ": " + budget;
  }
  if (!refusal.empty() || photometric == PHOTOMETRIC_SEPARATED) {
    *error = refusal.empty() ? CmykRefusal(path, "TIFF") : refusal;
    TIFFClose(tiff);
    return nullptr;
  }
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) {
    orientation = ORIENTATION_TOPLEFT;
  }
  uint32_t iccLength = 0;
  void* icc = nullptr;
  std::vector<uint8_t> profile;
  if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc != nullptr) {
    profile.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccLength);
  }
  const std::string leftOut = OtherPages(tiff);
  const bool gray = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool rgb = photometric == PHOTOMETRIC_RGB;
  const bool streamable =
      !TIFFIsTiled(tiff) && bits == 8 && planar == PLANARCONFIG_CONTIG &&
      ((gray && (samples == 1 || samples == 2)) || (rgb && (samples == 3 || samples == 4)));
  std::unique_ptr<RowSource> source;
  if (streamable) {
    source = std::make_unique<TiffLineSource>(tiff, static_cast<int>(width),
                                              static_cast<int>(height), gray ? 1 : 3, samples,
                                              photometric == PHOTOMETRIC_MINISWHITE);
  } else {
    uint32_t bandRows = 0;
    const std::string refused = RgbaBudget(tiff, limits, width, height, samples, planar, &bandRows);
    if (!refused.empty()) {
      *error = path + ": " + refused;
      TIFFClose(tiff);
      return nullptr;
    }
    auto bands = std::make_unique<TiffRgbaSource>(tiff, static_cast<int>(width),
                                                  static_cast<int>(height), gray ? 1 : 3, bandRows);
    std::string why;
    if (!bands->Start(orientation, &why)) {
      *error = path + ": TIFF layout cannot be decoded: " + why;
      return nullptr;
    }
    source = std::move(bands);
  }
  source->SetOrientation(orientation);
  source->SetIccProfile(std::move(profile));
  if (!leftOut.empty()) source->Warn(leftOut);
  return source;
}

}  // namespace dotprint
