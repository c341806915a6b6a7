// Streaming PNG writer: rows go out as they are produced. Dot planes use
// palette images whose indexes are the dot values themselves (1, 2 or 4
// bits, packed most significant bit first, as the halftone library packs them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outputfiles.h"

namespace dotprint {

struct PaletteEntry {
  uint8_t r, g, b;
};

class PngWriter {
 public:
  PngWriter() = default;
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // 8-bit RGB rows of width * 3 bytes.
  bool OpenRgb(const std::string& path, int width, int height);
  // Packed rows of `bits` (1, 2, 4 or 8) per pixel; `palette` has 2^bits entries.
  bool OpenPalette(const std::string& path, int width, int height, int bits,
                   const std::vector<PaletteEntry>& palette);
  // Pixels per inch written as the file's pHYs chunk by the next Open; 0
  // (the default) writes none.
  void SetDensity(int dpiX, int dpiY) { dpiX_ = dpiX, dpiY_ = dpiY; }
  bool WriteRow(const uint8_t* row);
  // Writes the end of the file and closes it; false if any step failed. The
  // file keeps a temporary name until toolsupport::CommitOutputs.
  bool Close();
  const std::string& error() const { return error_; }

 private:
  bool Open(const std::string& path, int width, int height, int bits, int colorType,
            const std::vector<PaletteEntry>& palette);
  void Discard();

  toolsupport::OutputFile out_;
  void* png_ = nullptr;
  void* info_ = nullptr;
  std::string path_;
  std::string error_;
  int dpiX_ = 0, dpiY_ = 0;
};

}  // namespace dotprint
