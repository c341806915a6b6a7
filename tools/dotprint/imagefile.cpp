// Choice of image reader by the file's first bytes.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "imagemetadata.h"
#include "rowsource.h"

namespace dotprint {

std::string CmykRefusal(const std::string& path, const std::string& format) {
  return path + ": a CMYK " + format +
         " image: dotprint prints RGB and gray images through the colour library, which makes "
         "the inks itself; convert the image to RGB (a TIFF of ink amounts, such as a "
         "profiling chart, prints with --device-ink)";
}

// Returns an empty string when the size is accepted. The dimensions are signed, so zero and
// negative values can be reported as they were read; the width is judged first.
std::string SizeRefusal(const std::string& path, const std::string& format, long width,
                        long height) {
  const std::string size =
      path + ": " + format + " size " + std::to_string(width) + " x " + std::to_string(height);
  if (width < 1 || width > kMaxImageWidth) {
    return size + ": the width must be 1 to " + std::to_string(kMaxImageWidth) + " columns";
  }
  if (height < 1 || height > kMaxImageHeight) {
    return size + ": the height must be 1 to " + std::to_string(kMaxImageHeight) + " rows";
  }
  return "";
}

namespace {

// Reads only the signature, closes the file and lets the chosen reader open the path afresh. The
// file name's extension plays no part.
std::unique_ptr<RowSource> OpenByKind(const std::string& path, std::string* error,
                                      const ImageLimits& limits) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return nullptr;
  }
  unsigned char magic[8] = {};
  // A file shorter than 8 bytes is no error here; each test below first checks that enough bytes
  // arrived for its signature.
  const size_t got = std::fread(magic, 1, sizeof magic, file);
  std::fclose(file);
  if (got >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0)
    return OpenPng(path, error, limits);
  if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
    return OpenJpeg(path, error, limits);
  }
  // The signatures hold a zero byte, so they are compared by length, not as strings. Little-endian
  // and big-endian files differ in the order of the mark's two bytes.
  if (got >= 4 && (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0)) {
    return OpenTiff(path, error, limits);
  }
  // P1 to P6 are the plain and binary PBM, PGM and PPM forms, P7 is PAM.
  if (got >= 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '7') {
    return OpenPnm(path, error, limits);
  }
  *error = path + ": not a PNG, JPEG, TIFF, PNM or PAM image";
  return nullptr;
}

}  // namespace

std::unique_ptr<RowSource> OpenImage(const std::string& path, std::string* error,
                                     const ImageLimits& limits) {
  std::unique_ptr<RowSource> source = OpenByKind(path, error, limits);
  if (!source) return nullptr;
  // Turning or flipping needs every row at once.
  if (source->orientation() >= 2 && source->orientation() <= 8) {
    // Checked before anything is decoded, because ApplyOrientation's source will hold the whole
    // image: 6000 x 4000 RGB pixels need 72,000,000 bytes, reported as 69 MB if refused.
    const std::string refused = CheckMemory(limits, "an image turned by its orientation",
                                            static_cast<uint64_t>(source->width()) *
                                                static_cast<uint64_t>(source->height()) *
                                                static_cast<uint64_t>(source->channels()));
    if (!refused.empty()) {
      *error = path + ": " + refused;
      return nullptr;
    }
  }
  // The name must be set before wrapping, since the wrappers copy it from their inner source when
  // they are constructed.
  source->SetName(path);
  // The profile is applied inside, the turning outside. ProfiledSource passes the orientation on,
  // so ApplyOrientation still sees it after a conversion.
  return ApplyOrientation(ConvertToSrgb(std::move(source)));
}

}  // namespace dotprint
