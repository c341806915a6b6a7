// Choice of image reader by the file's first bytes.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rowsource.h"

namespace dotprint {

void RowSource::RenderRows(int, int, uint8_t*) const {}

std::unique_ptr<RowSource> OpenImage(const std::string& path, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return nullptr;
  }
  unsigned char magic[8] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, file);
  std::fclose(file);
  if (got >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) return OpenPng(path, error);
  if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
    return OpenJpeg(path, error);
  }
  if (got >= 4 && (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0)) {
    return OpenTiff(path, error);
  }
  if (got >= 2 && magic[0] == 'P' && magic[1] >= '2' && magic[1] <= '6' && magic[1] != '4') {
    return OpenPnm(path, error);
  }
  *error = path + ": not a PNG, JPEG, TIFF or PNM image";
  return nullptr;
}

}  // namespace dotprint
