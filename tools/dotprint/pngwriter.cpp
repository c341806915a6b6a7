// Streaming PNG writer on libpng. The calls that can fail sit in small
// functions holding no objects with destructors, so libpng's longjmp is safe.
#include "pngwriter.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

namespace dotprint {
namespace {

// The message of libpng is dropped; PngWriter reports its own text with the path.
void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// Pixels per metre, as pHYs counts them.
png_uint_32 PerMetre(int dpi) { return static_cast<png_uint_32>(dpi / 0.0254 + 0.5); }

// Everything up to the first row happens under one setjmp, and the settings must all come before
// png_write_info, which writes the header chunks.
bool WriteHeader(png_structp png, png_infop info, std::FILE* file, int width, int height, int bits,
                 int colorType, const png_color* palette, int paletteSize, int dpiX, int dpiY) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits,
               colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette, paletteSize);
    // Dot data barely compresses; the fastest level keeps the writer off the critical path.
    png_set_compression_level(png, 1);
    // Z_RLE only looks for runs of the same byte, which is cheap and suits blank or solid areas.
    png_set_compression_strategy(png, Z_RLE);
    // Packed palette indexes are not amounts, so differences between neighbouring bytes would gain
    // little.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  } else {
    // The preview is written by one thread while the page is printed: the
    // default level with the adaptive filter search takes about three times
    // as long for some 5 % smaller files.
    png_set_compression_level(png, 1);
    // Stores each byte as its difference from the same channel of the pixel to the left.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  if (dpiX > 0 && dpiY > 0) {
    // 600 dpi gives 600 / 0.0254 + 0.5 = 23622.5, cut to 23622 pixels per metre.
    png_set_pHYs(png, info, PerMetre(dpiX), PerMetre(dpiY), PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  return true;
}

bool WriteOneRow(png_structp png, const uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, row);
  return true;
}

bool WriteEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

}  // namespace

// A writer destroyed before Close drops its unfinished output.
PngWriter::~PngWriter() { Discard(); }

bool PngWriter::OpenRgb(const std::string& path, int width, int height) {
  return Open(path, width, height, 8, PNG_COLOR_TYPE_RGB, {});
}

bool PngWriter::OpenPalette(const std::string& path, int width, int height, int bits,
                            const std::vector<PaletteEntry>& palette) {
  return Open(path, width, height, bits, PNG_COLOR_TYPE_PALETTE, palette);
}

bool PngWriter::Open(const std::string& path, int width, int height, int bits, int colorType,
                     const std::vector<PaletteEntry>& palette) {
  // Drops whatever an earlier use left open, so one writer can be opened again.
  Discard();
  path_ = path;
  error_.clear();
  if (!out_.Open(path, &error_)) return false;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Both pointers are stored before anything is written, so that Discard can release them if the
  // header fails.
  png_ = png;
  info_ = info;
  // Stays in this frame, outside the setjmp in WriteHeader, so a jump there does not skip its
  // destructor. It is empty for RGB, where the palette is not used.
  std::vector<png_color> colors(palette.size());
  for (size_t i = 0; i < palette.size(); ++i)
    colors[i] = {palette[i].r, palette[i].g, palette[i].b};
  if (info == nullptr ||
      !WriteHeader(png, info, out_.stream(), width, height, bits, colorType, colors.data(),
                   static_cast<int>(colors.size()), dpiX_, dpiY_)) {
    error_ = path + ": cannot write the PNG header";
    Discard();
    return false;
  }
  return true;
}

bool PngWriter::WriteRow(const uint8_t* row) {
  // True before Open and after any failure, so later calls fail at once and error_ keeps the text
  // of the first one.
  if (png_ == nullptr) return false;
  if (!WriteOneRow(static_cast<png_structp>(png_), row)) {
    error_ = path_ + ": write failed";
    Discard();
    return false;
  }
  return true;
}

bool PngWriter::Close() {
  if (png_ == nullptr) return false;
  const bool ended = WriteEnd(static_cast<png_structp>(png_), static_cast<png_infop>(info_));
  png_structp png = static_cast<png_structp>(png_);
  png_infop info = static_cast<png_infop>(info_);
  // The structs go whether or not the end was written; clearing the members makes a second Close
  // return false.
  png_destroy_write_struct(&png, &info);
  png_ = info_ = nullptr;
  if (!ended) {
    error_ = path_ + ": write failed";
    out_.Discard();
    return false;
  }
  return out_.Finish(&error_);
}

void PngWriter::Discard() {
  if (png_ != nullptr) {
    png_structp png = static_cast<png_structp>(png_);
    png_infop info = static_cast<png_infop>(info_);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    png_ = info_ = nullptr;
  }
  // Runs even without a png struct, because Open may fail after the output file was opened.
  out_.Discard();
}

}  // namespace dotprint
