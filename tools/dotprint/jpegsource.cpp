// JPEG reader: libjpeg scanlines, decoded to gray or RGB. libjpeg's memory
// limit is the budget's, and a multi-scan (progressive) file, which libjpeg
// holds whole as coefficients, is measured before it is decoded. Damaged data
// (cut short, a broken scan), which libjpeg only warns about and pads with
// gray, fails the image as it does in the other formats; with warnOnDamage it
// is reported once and the page printed.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "imagemetadata.h"
#include "rowsource.h"

namespace dotprint {
namespace {

struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  char warning[JMSG_LENGTH_MAX];  // the first warning: the data is damaged
};

void OnJpegError(j_common_ptr info) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

void OnJpegMessage(j_common_ptr info, int level) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  if (level < 0 && manager->warning[0] == '\0') {
    (*info->err->format_message)(info, manager->warning);
  }
}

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
bool ReadJpegHeader(JpegDecoder* d, long memoryLimit) {
  if (setjmp(d->error.jump)) return false;
  jpeg_create_decompress(&d->info);
  d->info.mem->max_memory_to_use = memoryLimit;
  jpeg_stdio_src(&d->info, d->file);
  // EXIF (orientation) and ICC profile markers are kept for after the header.
  jpeg_save_markers(&d->info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&d->info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&d->info, TRUE);
  if (d->info.jpeg_color_space == JCS_CMYK || d->info.jpeg_color_space == JCS_YCCK) {
    d->cmyk = true;
    return false;
  }
  return true;
}

bool StartJpeg(JpegDecoder* d) {
  if (setjmp(d->error.jump)) return false;
  d->info.out_color_space = d->info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&d->info);
  return true;
}

// Coefficient memory of a file libjpeg must hold whole: 64 two-byte
// coefficients per block of every component.
uint64_t CoefficientBytes(const jpeg_decompress_struct& info) {
  uint64_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    bytes +=
        uint64_t{component.width_in_blocks} * component.height_in_blocks * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

bool ReadJpegLine(JpegDecoder* d, uint8_t* row) {
  if (setjmp(d->error.jump)) return false;
  JSAMPROW rows[1] = {row};
  return jpeg_read_scanlines(&d->info, rows, 1) == 1;
}

class JpegSource final : public RowSource {
 public:
  JpegSource(JpegDecoder* decoder, std::string path, bool warnOnDamage)
      : RowSource(static_cast<int>(decoder->info.output_width),
                  static_cast<int>(decoder->info.output_height), decoder->info.output_components,
                  "JPEG"),
        decoder_(decoder),
        path_(std::move(path)),
        warnOnDamage_(warnOnDamage) {}
  ~JpegSource() override {
    jpeg_destroy_decompress(&decoder_->info);
    std::fclose(decoder_->file);
    delete decoder_;
  }

  // False when libjpeg has warned of damaged data and damage fails the image.
  bool Intact() {
    const char* warning = decoder_->error.warning;
    if (warning[0] == '\0' || reported_) return true;
    reported_ = true;
    if (!warnOnDamage_) return Fail(std::string("JPEG: damaged data: ") + warning);
    std::cerr << "dotprint: " << path_ << ": warning: damaged JPEG data (" << warning
              << "); what cannot be decoded prints gray\n";
    return true;
  }

  bool ReadRows(uint8_t* rows, int count) override {
    const size_t stride = static_cast<size_t>(width()) * static_cast<size_t>(channels());
    for (int i = 0; i < count; ++i) {
      if (!ReadJpegLine(decoder_, rows + stride * static_cast<size_t>(i))) {
        return Fail(std::string("JPEG: ") +
                    (decoder_->error.message[0] ? decoder_->error.message : "data ends early"));
      }
      if (!Intact()) return false;
    }
    return true;
  }

 private:
  JpegDecoder* decoder_;
  std::string path_;
  bool warnOnDamage_;
  bool reported_ = false;
};

}  // namespace

std::unique_ptr<RowSource> OpenJpeg(const std::string& path, std::string* error,
                                    const ImageLimits& limits) {
  auto* d = new JpegDecoder;
  std::memset(&d->info, 0, sizeof d->info);
  d->error.message[0] = '\0';
  d->error.warning[0] = '\0';
  d->file = std::fopen(path.c_str(), "rb");
  if (d->file == nullptr) {
    *error = path + ": cannot open";
    delete d;
    return nullptr;
  }
  d->info.err = jpeg_std_error(&d->error.base);
  d->error.base.error_exit = OnJpegError;
  d->error.base.emit_message = OnJpegMessage;
  const auto giveUp = [&](const std::string& why) {
    *error = why;
    jpeg_destroy_decompress(&d->info);
    std::fclose(d->file);
    delete d;
    return nullptr;
  };
  const auto unreadable = [&] {
    return d->cmyk ? CmykRefusal(path, "JPEG")
                   : path + ": not a readable JPEG: " + d->error.message;
  };
  const long memoryLimit = static_cast<long>(std::min<uint64_t>(limits.maxBytes, LONG_MAX));
  if (!ReadJpegHeader(d, memoryLimit)) return giveUp(unreadable());
  const std::string size = SizeRefusal(path, "JPEG", static_cast<long>(d->info.image_width),
                                       static_cast<long>(d->info.image_height));
  if (!size.empty()) return giveUp(size);
  std::string refused = CheckPixels(limits, "JPEG", d->info.image_width, d->info.image_height);
  if (refused.empty() && jpeg_has_multiple_scans(&d->info)) {
    refused = CheckMemory(limits, "a progressive JPEG (decoded whole)", CoefficientBytes(d->info));
  }
  if (!refused.empty()) return giveUp(path + ": " + refused);
  if (!StartJpeg(d)) return giveUp(unreadable());
  auto source = std::make_unique<JpegSource>(d, path, limits.warnOnDamage);
  // A progressive file is decoded at the start: its damage is known now.
  if (!source->Intact()) {
    *error = path + ": " + source->error();
    return nullptr;
  }
  ReadJpegMetadata(d, source.get());
  return source;
}

}  // namespace dotprint
