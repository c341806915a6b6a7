// Orientation: EXIF blocks read with libexif, and a source that serves the
// rows of a mirrored or turned image as they are meant to be seen.
#include <libexif/exif-data.h>

#include <cstring>
#include <vector>

#include "imagemetadata.h"

namespace dotprint {
namespace {

// Reads the inner source whole at the first ReadRows, then builds each requested row by looking up
// where every seen pixel is stored. Width and height are those of the image as seen, so they are
// exchanged when `turned`.
class OrientedSource final : public RowSource {
 public:
  // The base class reads its values from `inner` before the move into inner_, because bases are
  // initialised first. orientation_ then has to use inner_, which is declared ahead of it.
  OrientedSource(std::unique_ptr<RowSource> inner, bool turned)
      : RowSource(turned ? inner->height() : inner->width(),
                  turned ? inner->width() : inner->height(), inner->channels(), inner->kind()),
        inner_(std::move(inner)),
        orientation_(inner_->orientation()) {
    SetName(inner_->name());
    for (const std::string& w : inner_->warnings()) Warn(w);
  }

  bool ReadRows(uint8_t* rows, int count) override {
    const size_t c = static_cast<size_t>(channels());
    const size_t w = static_cast<size_t>(inner_->width()),
                 h = static_cast<size_t>(inner_->height());
    // An empty buffer marks the first call; the inner source is asked for all its rows at once, in
    // stored order.
    if (stored_.empty()) {
      stored_.resize(w * h * c);
      if (!inner_->ReadRows(stored_.data(), inner_->height())) return Fail(inner_->error());
    }
    for (int i = 0; i < count; ++i, ++next_) {
      if (next_ >= height()) return Fail(kind() + ": read past the last row");
      const size_t y = static_cast<size_t>(next_);
      uint8_t* out = rows + static_cast<size_t>(width()) * c * static_cast<size_t>(i);
      for (size_t x = 0; x < static_cast<size_t>(width()); ++x) {
        // Where the pixel seen at (x, y) is stored.
        size_t sx = x, sy = y;
        // w and h are the stored dimensions, x and y the seen position. For a stored image of 4 x
        // 3 with orientation 6, the seen image is 3 x 4 and its pixel (0, 0) comes from sx = 0, sy
        // = 2, the stored bottom left: a clockwise quarter turn. Orientation 8 takes that pixel
        // from the stored top right (3, 0).
        switch (orientation_) {
          case 2:
            sx = w - 1 - x;
            break;
          case 3:
            sx = w - 1 - x, sy = h - 1 - y;
            break;
          case 4:
            sy = h - 1 - y;
            break;
          case 5:
            sx = y, sy = x;
            break;
          case 6:
            sx = y, sy = h - 1 - x;
            break;
          case 7:
            sx = w - 1 - y, sy = h - 1 - x;
            break;
          case 8:
            sx = w - 1 - y, sy = x;
            break;
          default:
            break;
        }
        std::memcpy(out + x * c, &stored_[(sy * w + sx) * c], c);
      }
    }
    return true;
  }

 private:
  std::unique_ptr<RowSource> inner_;
  int orientation_;
  int next_ = 0;
  std::vector<uint8_t> stored_;
};

}  // namespace

int ExifOrientation(const uint8_t* data, size_t size) {
  static const uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> block;
  if (size < 6 || std::memcmp(data, kHeader, 6) != 0) {
    // libexif wants the marker's header in front of the TIFF structure.
    block.assign(kHeader, kHeader + 6);
    block.insert(block.end(), data, data + size);
    data = block.data();
    size = block.size();
  }
  ExifData* exif = exif_data_new_from_data(data, static_cast<unsigned int>(size));
  if (exif == nullptr) return 1;
  int orientation = 1;
  ExifEntry* entry = exif_data_get_entry(exif, EXIF_TAG_ORIENTATION);
  // The entry's type and size are checked before its bytes are read as a 16-bit number; an entry
  // of another type leaves the orientation at 1.
  if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 &&
      entry->size >= 2) {
    // The number is stored in the byte order of the EXIF block itself, not that of the machine.
    orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
  }
  exif_data_unref(exif);
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// Sources that are upright already come back unwrapped and so keep streaming row by row.
// Orientations 5 to 8 exchange width and height; 2 to 4 do not.
std::unique_ptr<RowSource> ApplyOrientation(std::unique_ptr<RowSource> source) {
  const int orientation = source->orientation();
  if (orientation <= 1 || orientation > 8) return source;
  return std::make_unique<OrientedSource>(std::move(source), orientation >= 5);
}

}  // namespace dotprint
