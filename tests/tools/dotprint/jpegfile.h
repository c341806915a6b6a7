// Writes the JPEG files the image-reader tests open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace dotprint {

// A JPEG at quality 100 of `height` rows of `width` pixels with `components`
// samples each in `space`, from rows laid end to end in `pixels`; `exif` and
// `icc` go into APP1 and APP2 when not empty.
inline void WriteJpegFile(const std::string& path, int width, int height, int components,
                          J_COLOR_SPACE space, const uint8_t* pixels,
                          const std::vector<uint8_t>& exif = {},
                          const std::vector<uint8_t>& icc = {}) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&info, f);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  if (!exif.empty()) {
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  if (!icc.empty()) jpeg_write_icc_profile(&info, icc.data(), static_cast<unsigned>(icc.size()));
  const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(components);
  for (int y = 0; y < height; ++y) {
    JSAMPROW row = const_cast<uint8_t*>(pixels + stride * static_cast<size_t>(y));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(f);
}

}  // namespace dotprint
