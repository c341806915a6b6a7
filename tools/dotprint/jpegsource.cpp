// JPEG reader: libjpeg scanlines, decoded to gray or RGB.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imagemetadata.h"
#include "rowsource.h"

namespace dotprint {
namespace {

struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}

struct JpegDecoder {
  jpeg_decompress_struct info;
  JpegErrorManager error;
  std::FILE* file = nullptr;
  bool cmyk = false;
};

bool ReadIccProfile(JpegDecoder* d, JOCTET** icc, unsigned int* length) {
  if (setjmp(d->error.jump)) return false;
  return jpeg_read_icc_profile(&d->info, icc, length);
}

// The orientation of the first EXIF marker, and the ICC profile, which
// libjpeg gathers from its chunks (a malloc'ed copy).
void ReadJpegMetadata(JpegDecoder* d, RowSource* source) {
  for (jpeg_saved_marker_ptr m = d->info.marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 &&
        std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      source->SetOrientation(ExifOrientation(m->data, m->data_length));
      break;
    }
  }
  JOCTET* icc = nullptr;
  unsigned int length = 0;
  if (ReadIccProfile(d, &icc, &length) && icc != nullptr) {
    source->SetIccProfile(std::vector<uint8_t>(icc, icc + length));
  }
  std::free(icc);
}

// No object with a destructor lives in these functions, so longjmp is safe.
bool StartJpeg(JpegDecoder* d) {
  if (setjmp(d->error.jump)) return false;
  jpeg_create_decompress(&d->info);
  jpeg_stdio_src(&d->info, d->file);
  // EXIF (orientation) and ICC profile markers are kept for after the header.
  jpeg_save_markers(&d->info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&d->info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&d->info, TRUE);
  if (d->info.jpeg_color_space == JCS_CMYK || d->info.jpeg_color_space == JCS_YCCK) {
    d->cmyk = true;
    return false;
  }
  d->info.out_color_space = d->info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&d->info);
  return true;
}

bool ReadJpegLine(JpegDecoder* d, uint8_t* row) {
  if (setjmp(d->error.jump)) return false;
  JSAMPROW rows[1] = {row};
  return jpeg_read_scanlines(&d->info, rows, 1) == 1;
}

class JpegSource final : public RowSource {
 public:
  JpegSource(JpegDecoder* decoder)
      : RowSource(static_cast<int>(decoder->info.output_width),
                  static_cast<int>(decoder->info.output_height), decoder->info.output_components,
                  "JPEG"),
        decoder_(decoder) {}
  ~JpegSource() override {
    jpeg_destroy_decompress(&decoder_->info);
    std::fclose(decoder_->file);
    delete decoder_;
  }

  bool ReadRows(uint8_t* rows, int count) override {
    const size_t stride = static_cast<size_t>(width()) * static_cast<size_t>(channels());
    for (int i = 0; i < count; ++i) {
      if (!ReadJpegLine(decoder_, rows + stride * static_cast<size_t>(i))) {
        return Fail(std::string("JPEG: ") +
                    (decoder_->error.message[0] ? decoder_->error.message : "data ends early"));
      }
    }
    return true;
  }

 private:
  JpegDecoder* decoder_;
};

}  // namespace

std::unique_ptr<RowSource> OpenJpeg(const std::string& path, std::string* error) {
  auto* d = new JpegDecoder;
  std::memset(&d->info, 0, sizeof d->info);
  d->error.message[0] = '\0';
  d->file = std::fopen(path.c_str(), "rb");
  if (d->file == nullptr) {
    *error = path + ": cannot open";
    delete d;
    return nullptr;
  }
  d->info.err = jpeg_std_error(&d->error.base);
  d->error.base.error_exit = OnJpegError;
  d->error.base.emit_message = OnJpegMessage;
  if (!StartJpeg(d)) {
    *error =
        d->cmyk ? CmykRefusal(path, "JPEG") : path + ": not a readable JPEG: " + d->error.message;
    jpeg_destroy_decompress(&d->info);
    std::fclose(d->file);
    delete d;
    return nullptr;
  }
  const std::string refusal = SizeRefusal(path, "JPEG", static_cast<long>(d->info.output_width),
                                          static_cast<long>(d->info.output_height));
  if (!refusal.empty()) {
    *error = refusal;
    jpeg_destroy_decompress(&d->info);
    std::fclose(d->file);
    delete d;
    return nullptr;
  }
  auto source = std::make_unique<JpegSource>(d);
  ReadJpegMetadata(d, source.get());
  return source;
}

}  // namespace dotprint
