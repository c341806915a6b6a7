// TIFF reader: strip images of 8-bit gray or RGB samples are read scanline by
// scanline; every other layout (tiles, palettes, 16-bit, separate planes) goes
// through libtiff's RGBA decoder, which needs the whole picture in memory.
// CMYK (separated) images are refused; of several pages the first is read.
#include <tiffio.h>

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
          for (int c = 0; c < colors; ++c) {
            out[colors * x + c] = static_cast<uint8_t>((rgb[c] * a + 255 * (255 - a) + 127) / 255);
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
  CatchTiffMessages();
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
  const std::string refusal =
      SizeRefusal(path, "TIFF", static_cast<long>(width), static_cast<long>(height));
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
  std::unique_ptr<TiffSource> source;
  if (streamable) {
    source = std::make_unique<TiffSource>(
        tiff, static_cast<int>(width), static_cast<int>(height), gray ? 1 : 3, samples,
        photometric == PHOTOMETRIC_MINISWHITE, std::vector<uint32_t>());
  } else {
    // In the file's own orientation, so that it is applied like the other
    // formats' (libtiff's decoder would only mirror, never turn).
    std::vector<uint32_t> whole(static_cast<size_t>(width) * height);
    if (!TIFFReadRGBAImageOriented(tiff, width, height, whole.data(), orientation, 0)) {
      *error = path + ": TIFF layout cannot be decoded: " + tiffMessage;
      TIFFClose(tiff);
      return nullptr;
    }
    source = std::make_unique<TiffSource>(tiff, static_cast<int>(width), static_cast<int>(height),
                                          gray ? 1 : 3, 4, false, std::move(whole));
  }
  source->SetOrientation(orientation);
  source->SetIccProfile(std::move(profile));
  if (!leftOut.empty()) source->Warn(leftOut);
  return source;
}

}  // namespace dotprint
