// PNM reader: PGM and PPM, binary (P5, P6) or plain text (P2, P3), any maxval
// up to 65535, scaled to 8 bits.
#include <cctype>
#include <cstdio>
#include <vector>

#include "rowsource.h"

namespace dotprint {
namespace {

// Reads one header number, skipping white space and # comments.
bool ReadNumber(std::FILE* file, long* value) {
  int c = std::fgetc(file);
  for (;;) {
    while (c != EOF && std::isspace(c)) c = std::fgetc(file);
    if (c != '#') break;
    while (c != EOF && c != '\n') c = std::fgetc(file);
  }
  if (c == EOF || !std::isdigit(c)) return false;
  long v = 0;
  while (c != EOF && std::isdigit(c)) {
    v = v * 10 + (c - '0');
    if (v > 100000000) return false;
    c = std::fgetc(file);
  }
  *value = v;
  // The single white space character after the header's last number belongs to the header.
  if (c != EOF && !std::isspace(c)) std::ungetc(c, file);
  return true;
}

class PnmSource final : public RowSource {
 public:
  PnmSource(std::FILE* file, int width, int height, int channels, bool plain, long maxval)
      : RowSource(width, height, channels, "PNM"),
        file_(file),
        plain_(plain),
        maxval_(maxval),
        sampleBytes_(maxval > 255 ? 2 : 1),
        raw_(static_cast<size_t>(width) * static_cast<size_t>(channels) *
             static_cast<size_t>(sampleBytes_)) {}
  ~PnmSource() override { std::fclose(file_); }

  bool ReadRows(uint8_t* rows, int count) override {
    const size_t samples = static_cast<size_t>(width()) * static_cast<size_t>(channels());
    for (int i = 0; i < count; ++i) {
      uint8_t* out = rows + samples * static_cast<size_t>(i);
      if (plain_) {
        for (size_t s = 0; s < samples; ++s) {
          long v = 0;
          if (!ReadNumber(file_, &v) || v > maxval_) return Fail("PNM: bad or missing sample");
          out[s] = Scale(v);
        }
        continue;
      }
      if (std::fread(raw_.data(), 1, raw_.size(), file_) != raw_.size()) {
        return Fail("PNM: data ends early");
      }
      for (size_t s = 0; s < samples; ++s) {
        const long v = sampleBytes_ == 2 ? (raw_[2 * s] << 8 | raw_[2 * s + 1]) : raw_[s];
        out[s] = Scale(v > maxval_ ? maxval_ : v);
      }
    }
    return true;
  }

 private:
  uint8_t Scale(long v) const {
    return maxval_ == 255 ? static_cast<uint8_t>(v)
                          : static_cast<uint8_t>((v * 255 + maxval_ / 2) / maxval_);
  }

  std::FILE* file_;
  bool plain_;
  long maxval_;
  int sampleBytes_;
  std::vector<uint8_t> raw_;
};

}  // namespace

std::unique_ptr<RowSource> OpenPnm(const std::string& path, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot open";
    return nullptr;
  }
  const int p = std::fgetc(file);
  const int kind = std::fgetc(file);
  long width = 0, height = 0, maxval = 0;
  const bool known = p == 'P' && (kind == '2' || kind == '3' || kind == '5' || kind == '6');
  if (!known || !ReadNumber(file, &width) || !ReadNumber(file, &height) ||
      !ReadNumber(file, &maxval)) {
    *error = path + ": not a readable PGM or PPM header";
    std::fclose(file);
    return nullptr;
  }
  if (width < 1 || width > 32767 || height < 1 || height > 1000000 || maxval < 1 ||
      maxval > 65535) {
    *error = path + ": PNM size or maxval out of range";
    std::fclose(file);
    return nullptr;
  }
  const int channels = (kind == '3' || kind == '6') ? 3 : 1;
  return std::make_unique<PnmSource>(file, static_cast<int>(width), static_cast<int>(height),
                                     channels, kind == '2' || kind == '3', maxval);
}

}  // namespace dotprint
