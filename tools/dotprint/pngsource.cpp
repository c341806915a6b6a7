// PNG reader: libpng row by row, expanded to 8-bit gray or RGB; alpha is laid
// over white paper. Interlaced files are decoded whole, since their rows only
// come together after the last pass.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imagemetadata.h"
#include "rowsource.h"

namespace dotprint {
namespace {

// Serves as both the error pointer and the memory pointer of libpng, so OnPngError can explain a
// refusal noted by AllocateWithinBudget. It must outlive the png struct that points to it.
struct PngErrorSink {
  char message[200] = "";
  // libpng allocates what a chunk's length says before reading it (a
  // suggested palette of 2 GB in a 100-byte file), whatever its chunk limit:
  // every allocation it makes is held to the reader's budget instead.
  png_alloc_size_t allocationLimit = 0;
  png_alloc_size_t refusedAllocation = 0;
};

// libpng requires that an error handler does not return. The jump lands in whichever of
// ReadPngHeader, ReadRow or ReadImage is running, and the message waits in the sink for the
// caller.
void OnPngError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
  if (sink->refusedAllocation != 0) {
    std::snprintf(sink->message, sizeof sink->message,
                  "%s: it asks for %llu bytes at once, more than the %llu one reader may use",
                  message, static_cast<unsigned long long>(sink->refusedAllocation),
                  static_cast<unsigned long long>(sink->allocationLimit));
  } else {
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
  }
  png_longjmp(png, 1);
}

png_voidp AllocateWithinBudget(png_structp png, png_alloc_size_t size) {
  auto* sink = static_cast<PngErrorSink*>(png_get_mem_ptr(png));
  // Each request is measured alone; no running total is kept. The size is noted before returning
  // null, because the error that follows reads it.
  if (size > sink->allocationLimit) {
    sink->refusedAllocation = size;
    return nullptr;
  }
  return std::malloc(size);
}

void ReleaseAllocation(png_structp, png_voidp block) { std::free(block); }

void OnPngWarning(png_structp, png_const_charp) {}

// Owns the file, both libpng structs and the sink from construction on. Rows come either straight
// from libpng, one at a time through row_, or from whole_ once DecodeWhole has filled it.
class PngSource final : public RowSource {
 public:
  PngSource(std::FILE* file, png_structp png, png_infop info, PngErrorSink* sink, int width,
            int height, int channels, int readChannels)
      : RowSource(width, height, channels, "PNG"),
        file_(file),
        png_(png),
        info_(info),
        sink_(sink),
        readChannels_(readChannels),
        row_(static_cast<size_t>(width) * static_cast<size_t>(readChannels)) {}

  ~PngSource() override {
    // Goes first, because libpng frees its memory through callbacks set up with the sink.
    png_destroy_read_struct(&png_, &info_, nullptr);
    std::fclose(file_);
    delete sink_;
  }

  // Interlaced images: the whole picture, decoded at open.
  bool DecodeWhole() {
    whole_.resize(row_.size() * static_cast<size_t>(height()));
    std::vector<png_bytep> rows(static_cast<size_t>(height()));
    // png_read_image runs all the passes itself and needs a pointer to every row, since each pass
    // adds pixels across the picture.
    for (int y = 0; y < height(); ++y) rows[static_cast<size_t>(y)] = &whole_[row_.size() * y];
    // The vector of pointers lives in this frame, outside the setjmp in ReadImage, so an error
    // jump does not skip its destructor.
    if (!ReadImage(rows.data())) return Fail(std::string("PNG: ") + sink_->message);
    return true;
  }

  bool ReadRows(uint8_t* rows, int count) override {
    const size_t out = static_cast<size_t>(width()) * static_cast<size_t>(channels());
    // next_ carries over between calls, so rows are handed out once, from top to bottom.
    for (int i = 0; i < count; ++i, ++next_) {
      if (next_ >= height()) return Fail("PNG: read past the last row");
      const uint8_t* row;
      if (!whole_.empty()) {
        row = &whole_[row_.size() * static_cast<size_t>(next_)];
      } else {
        if (!ReadRow(row_.data())) return Fail(std::string("PNG: ") + sink_->message);
        row = row_.data();
      }
      Flatten(row, rows + out * static_cast<size_t>(i));
    }
    return true;
  }

 private:
  bool ReadRow(png_bytep row) {
    // Armed anew for each row: a jump buffer is invalid once the function that set it has
    // returned.
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_row(png_, row, nullptr);
    return true;
  }
  bool ReadImage(png_bytepp rows) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_image(png_, rows);
    return true;
  }

  // Drops alpha by laying the pixel over white: v' = (v * a + 255 * (255 - a)) / 255.
  void Flatten(const uint8_t* in, uint8_t* out) const {
    const int colors = channels();
    // Equal counts mean the file has no alpha, and the row is copied as it is.
    if (readChannels_ == colors) {
      std::memcpy(out, in, static_cast<size_t>(width()) * static_cast<size_t>(colors));
      return;
    }
    for (int x = 0; x < width(); ++x, in += readChannels_, out += colors) {
      const int a = in[colors];
      for (int c = 0; c < colors; ++c) {
        // Adding 127 rounds to the nearest value: 101 at alpha 128 gives 45313 / 255 = 177.7,
        // stored as 178.
        out[c] = static_cast<uint8_t>((in[c] * a + 255 * (255 - a) + 127) / 255);
      }
    }
  }

  std::FILE* file_;
  png_structp png_;
  png_infop info_;
  PngErrorSink* sink_;
  int readChannels_;
  int next_ = 0;
  std::vector<uint8_t> row_;
  std::vector<uint8_t> whole_;
};

// Values copied out of libpng while the header is read. OpenPng holds the object, so its vector is
// released even when reading fails by a jump.
struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int channels = 0;
  int passes = 1;
  std::vector<uint8_t> icc;
  int orientation = 1;
};

// Kept apart from OpenPng so that no object with a destructor lives across setjmp.
bool ReadPngHeader(png_structp png, png_infop info, std::FILE* file, png_alloc_size_t chunkLimit,
                   PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  // Caps width and height at 1048576 each; a larger header raises a libpng error and ends in the
  // false above.
  png_set_user_limits(png, 1u << 20, 1u << 20);
  // Ancillary chunks (a compressed profile) stay within the budget, and
  // within libpng's own 8 MB; text is never read, so it cannot be a bomb.
  png_set_chunk_malloc_max(png, std::min<png_alloc_size_t>(chunkLimit, 8000000));
  static const png_byte kText[] = {'t', 'E', 'X', 't', 0,   'z', 'T', 'X',
                                   't', 0,   'i', 'T', 'X', 't', 0};
  // The names lie in 5-byte entries, four letters and a zero; the 3 counts entries, not bytes.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kText, 3);
  png_read_info(png, info);
  // The conversions must be requested before png_read_update_info, and the channel count read
  // after it. Only then does a palette image report 3 channels, or 4 with transparency, instead of
  // 1.
  png_set_expand(png);
  png_set_scale_16(png);
  header->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->channels = png_get_channels(png, info);
  png_charp name = nullptr;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  int compression = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && length > 0) {
    // The profile memory belongs to the info struct, so the bytes are copied.
    header->icc.assign(profile, profile + length);
  }
  png_bytep exif = nullptr;
  png_uint_32 exifLength = 0;
  if (png_get_eXIf_1(png, info, &exifLength, &exif) != 0 && exifLength > 0) {
    header->orientation = ExifOrientation(exif, exifLength);
  }
  return true;
}

}  // namespace

// Until the PngSource exists, each refusal must release the structs, the file and the sink by
// hand, with the sink last. After that its destructor does so.
std::unique_ptr<RowSource> OpenPng(const std::string& path, std::string* error,
                                   const ImageLimits& limits) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot open";
    return nullptr;
  }
  auto* sink = new PngErrorSink;
  sink->allocationLimit = static_cast<png_alloc_size_t>(limits.maxBytes);
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, sink, OnPngError, OnPngWarning,
                                             sink, AllocateWithinBudget, ReleaseAllocation);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  PngHeader header;
  // A null info means that one of the two structs could not be created; the test keeps
  // ReadPngHeader from running without them.
  if (info == nullptr ||
      !ReadPngHeader(png, info, file, static_cast<png_alloc_size_t>(limits.maxBytes), &header)) {
    *error = path + ": not a readable PNG: " + sink->message;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    delete sink;
    return nullptr;
  }
  const std::string refusal =
      SizeRefusal(path, "PNG", static_cast<long>(header.width), static_cast<long>(header.height));
  if (!refusal.empty()) {
    *error = refusal;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    delete sink;
    return nullptr;
  }
  std::string refused = CheckPixels(limits, "PNG", header.width, header.height);
  // Interlaced rows only come together after the last pass: the whole
  // picture is decoded at once.
  if (refused.empty() && header.passes > 1) {
    // Counts the pixels plus the table of row pointers that DecodeWhole builds. With 8-byte
    // pointers, 4000 x 3000 RGBA needs (16000 + 8) * 3000 = 48024000 bytes. The 64-bit factor
    // keeps the product from overflowing.
    refused = CheckMemory(
        limits, "an interlaced PNG decoded whole",
        (uint64_t{header.width} * static_cast<uint64_t>(header.channels) + sizeof(png_bytep)) *
            header.height);
  }
  if (!refused.empty()) {
    *error = path + ": " + refused;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    delete sink;
    return nullptr;
  }
  // Gray with or without alpha gives 1 colour, RGB with or without alpha gives 3; the source gets
  // the file's own count as well, to find the alpha.
  const int colors = header.channels >= 3 ? 3 : 1;
  auto source =
      std::make_unique<PngSource>(file, png, info, sink, static_cast<int>(header.width),
                                  static_cast<int>(header.height), colors, header.channels);
  if (header.passes > 1 && !source->DecodeWhole()) {
    *error = path + ": " + source->error();
    return nullptr;
  }
  source->SetIccProfile(std::move(header.icc));
  source->SetOrientation(header.orientation);
  return source;
}

}  // namespace dotprint
