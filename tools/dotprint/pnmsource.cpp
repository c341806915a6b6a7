// PNM and PAM reader: PBM, PGM and PPM, binary (P4, P5, P6) or plain text
// (P1, P2, P3), and PAM (P7) of gray or RGB, each with or without alpha;
// any maxval up to 65535, scaled to 8 bits. Alpha is laid over white paper.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imagemetadata.h"
#include "rowsource.h"

namespace dotprint {
namespace {

// Skips white space and # comments; the next character, or EOF.
int SkipSpace(std::FILE* file) {
  int c = std::fgetc(file);
  for (;;) {
    while (c != EOF && std::isspace(c)) c = std::fgetc(file);
    // Loops because several comments may follow each other, with white space between them.
    if (c != '#') return c;
    while (c != EOF && c != '\n') c = std::fgetc(file);
  }
}

// Reads one header number, skipping white space and # comments.
bool ReadNumber(std::FILE* file, long* value) {
  int c = SkipSpace(file);
  if (c == EOF || !std::isdigit(c)) return false;
  long v = 0;
  while (c != EOF && std::isdigit(c)) {
    v = v * 10 + (c - '0');
    // Tested at each digit, so v * 10 + 9 stays near 1000000000 and fits a 32-bit long.
    if (v > 100000000) return false;
    c = std::fgetc(file);
  }
  *value = v;
  // The single white space character after the header's last number belongs to the header.
  if (c != EOF && !std::isspace(c)) std::ungetc(c, file);
  return true;
}

// The defaults matter: PBM headers carry no maxval, so 1 stays in force for them.
struct PnmHeader {
  char kind = 0;  // '1' ... '7'
  long width = 0, height = 0, maxval = 1;
  int depth = 1;  // samples per pixel in the file
  bool alpha = false;
  bool cmyk = false;
};

// A PAM header after "P7": "NAME value" lines up to ENDHDR.
bool ReadPamHeader(std::FILE* file, PnmHeader* h) {
  std::string tupleType;
  bool width = false, height = false, depth = false, maxval = false;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    char name[32] = "";
    char rest[200] = "";
    // Yields 1 for a name without a value, as in ENDHDR. For a numeric field the empty rest then
    // fails the strtol check below.
    const int got = std::sscanf(line, " %31s %199[^\n]", name, rest);
    if (got < 1 || name[0] == '#') continue;
    const std::string key = name;
    if (key == "ENDHDR") {
      // All four numbers are required, in whatever order they came; the tuple type is optional.
      if (!width || !height || !depth || !maxval || h->depth < 1 || h->depth > 4) return false;
      h->cmyk = tupleType.rfind("CMYK", 0) == 0;
      // Without a telling tuple type the depth decides: 2 is gray with alpha, 4 is RGB with alpha
      // unless marked CMYK.
      h->alpha = tupleType.find("_ALPHA") != std::string::npos || h->depth == 2 ||
                 (h->depth == 4 && !h->cmyk);
      return true;
    }
    long v = 0;
    char* end = nullptr;
    if (key == "TUPLTYPE") {
      // Repeated TUPLTYPE lines are joined, so the tests at ENDHDR see the whole text.
      tupleType += rest;
      continue;
    }
    v = std::strtol(rest, &end, 10);
    if (end == rest || v < 0 || v > 100000000) return false;
    // The flags tell a field that was given from one left at its default. Other names with a
    // number are passed over.
    if (key == "WIDTH") h->width = v, width = true;
    if (key == "HEIGHT") h->height = v, height = true;
    if (key == "DEPTH") h->depth = static_cast<int>(v), depth = true;
    if (key == "MAXVAL") h->maxval = v, maxval = true;
  }
  // The file ended before ENDHDR.
  return false;
}

// Leaves the file at the first sample, where PnmSource starts reading.
bool ReadHeader(std::FILE* file, PnmHeader* h) {
  if (std::fgetc(file) != 'P') return false;
  const int kind = std::fgetc(file);
  if (kind < '1' || kind > '7') return false;
  h->kind = static_cast<char>(kind);
  if (kind == '7') return ReadPamHeader(file, h);
  if (!ReadNumber(file, &h->width) || !ReadNumber(file, &h->height)) return false;
  const bool bitmap = kind == '1' || kind == '4';
  if (!bitmap && !ReadNumber(file, &h->maxval)) return false;
  h->depth = (kind == '3' || kind == '6') ? 3 : 1;
  return true;
}

// Owns the file and reads it strictly forward, one row at a time: ReadSamples brings any of the
// formats to 8-bit samples, then Flatten removes the alpha.
class PnmSource final : public RowSource {
 public:
  PnmSource(std::FILE* file, const PnmHeader& h)
      : RowSource(static_cast<int>(h.width), static_cast<int>(h.height), h.depth >= 3 ? 3 : 1,
                  h.kind == '7' ? "PAM" : "PNM"),
        file_(file),
        header_(h),
        sampleBytes_(h.maxval > 255 ? 2 : 1),
        raw_(static_cast<size_t>(h.width) * static_cast<size_t>(h.depth) *
             static_cast<size_t>(sampleBytes_)),
        samples_(static_cast<size_t>(h.width) * static_cast<size_t>(h.depth)) {}
  ~PnmSource() override { std::fclose(file_); }

  // Keeps no row count; asking for more rows than the file holds fails in ReadSamples when the
  // data runs out.
  bool ReadRows(uint8_t* rows, int count) override {
    const size_t out = static_cast<size_t>(width()) * static_cast<size_t>(channels());
    for (int i = 0; i < count; ++i) {
      if (!ReadSamples()) return false;
      Flatten(rows + out * static_cast<size_t>(i));
    }
    return true;
  }

 private:
  // One row of samples, each scaled to 0 ... 255, into samples_.
  bool ReadSamples() {
    const char kind = header_.kind;
    const size_t n = samples_.size();
    if (kind == '4') {
      // Bits, most significant first; 1 is black.
      const size_t bytes = (n + 7) / 8;
      if (std::fread(raw_.data(), 1, bytes, file_) != bytes) return Fail("PBM: data ends early");
      // Each row starts on a new byte, so a width of 10 takes 2 bytes. Sample 9 is in byte 1,
      // shifted down by 6.
      for (size_t s = 0; s < n; ++s) samples_[s] = (raw_[s / 8] >> (7 - s % 8)) & 1 ? 0 : 255;
      return true;
    }
    if (kind == '1') {
      for (size_t s = 0; s < n; ++s) {
        // Plain PBM samples may stand without spaces, as in "0110", so each is one character;
        // ReadNumber would take them all as one number.
        const int c = SkipSpace(file_);
        if (c != '0' && c != '1') return Fail("PBM: bad or missing sample");
        samples_[s] = c == '1' ? 0 : 255;
      }
      return true;
    }
    if (kind == '2' || kind == '3') {
      for (size_t s = 0; s < n; ++s) {
        long v = 0;
        // A plain sample above maxval is an error, while a binary one is clamped further down.
        if (!ReadNumber(file_, &v) || v > header_.maxval) return Fail("PNM: bad or missing sample");
        samples_[s] = Scale(v);
      }
      return true;
    }
    if (std::fread(raw_.data(), 1, raw_.size(), file_) != raw_.size()) {
      return Fail(kind == '7' ? "PAM: data ends early" : "PNM: data ends early");
    }
    for (size_t s = 0; s < n; ++s) {
      // Two-byte samples have the high byte first: 1 and 2 make 258.
      const long v = sampleBytes_ == 2 ? (raw_[2 * s] << 8 | raw_[2 * s + 1]) : raw_[s];
      // The clamp keeps Scale from passing 255 and wrapping in the cast.
      samples_[s] = Scale(v > header_.maxval ? header_.maxval : v);
    }
    return true;
  }

  // The colours of each pixel, laid over white by its alpha sample if any.
  void Flatten(uint8_t* out) const {
    const int colors = channels();
    const size_t depth = static_cast<size_t>(header_.depth);
    for (size_t x = 0; x < static_cast<size_t>(width()); ++x) {
      const uint8_t* in = &samples_[x * depth];
      const int a = header_.alpha ? in[depth - 1] : 255;
      for (int c = 0; c < colors; ++c) {
        out[x * static_cast<size_t>(colors) + static_cast<size_t>(c)] =
            static_cast<uint8_t>((in[c] * a + 255 * (255 - a) + 127) / 255);
      }
    }
  }

  uint8_t Scale(long v) const {
    const long maxval = header_.maxval;
    // Half of maxval is added to round: 512 of 1023 gives 131071 / 1023, stored as 128. Even 65535
    // * 255 fits a 32-bit long.
    return maxval == 255 ? static_cast<uint8_t>(v)
                         : static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
  }

  std::FILE* file_;
  PnmHeader header_;
  int sampleBytes_;
  std::vector<uint8_t> raw_;
  std::vector<uint8_t> samples_;
};

}  // namespace

// Every check after opening puts its reason into refusal, so one exit closes the file. Once built,
// the PnmSource closes it.
std::unique_ptr<RowSource> OpenPnm(const std::string& path, std::string* error,
                                   const ImageLimits& limits) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot open";
    return nullptr;
  }
  PnmHeader h;
  std::string refusal;
  if (!ReadHeader(file, &h)) {
    refusal = path + ": not a readable PBM, PGM, PPM or PAM header";
  } else if (h.cmyk) {
    refusal = CmykRefusal(path, "PAM");
  } else if (h.maxval < 1 || h.maxval > 65535) {
    refusal = path + ": maxval " + std::to_string(h.maxval) + " is outside 1 to 65535";
  } else {
    refusal = SizeRefusal(path, h.kind == '7' ? "PAM" : "PNM", h.width, h.height);
    const std::string budget =
        CheckPixels(limits, h.kind == '7' ? "PAM image" : "PNM image",
                    static_cast<uint64_t>(h.width), static_cast<uint64_t>(h.height));
    // The size refusal takes precedence; the pixel budget is reported only when the size itself
    // was accepted.
    if (refusal.empty() && !budget.empty()) refusal = path + ": " + budget;
  }
  if (!refusal.empty()) {
    *error = refusal;
    std::fclose(file);
    return nullptr;
  }
  return std::make_unique<PnmSource>(file, h);
}

}  // namespace dotprint
