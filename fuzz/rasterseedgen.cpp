// Writes the raster reader's seeds: tiny pages in each stream form libcups
// writes (uncompressed version 3, compressed version 2, PWG in network byte order), each
// colour space the reader takes, a stream of two pages of different sizes,
// a page the reader refuses and a stream cut short inside a page.
// Usage: fuzz_raster_seeds <corpus directory>   writes <dir>/raster/seed-*
#include <cups/raster.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Page {
  cups_cspace_t space;
  unsigned width, height, channels, dpi;
};

struct Seed {
  const char* name;
  cups_mode_t mode;
  std::vector<Page> pages;
  size_t cut;  // bytes dropped from the end
};

ssize_t Append(void* context, unsigned char* bytes, size_t length) {
  static_cast<std::vector<unsigned char>*>(context)->insert(
      static_cast<std::vector<unsigned char>*>(context)->end(), bytes, bytes + length);
  return static_cast<ssize_t>(length);
}

std::vector<unsigned char> Stream(const Seed& seed) {
  std::vector<unsigned char> bytes;
  cups_raster_t* out = cupsRasterOpenIO(Append, &bytes, seed.mode);
  for (const Page& p : seed.pages) {
    cups_page_header2_t h{};
    h.cupsWidth = p.width;
    h.cupsHeight = p.height;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 8 * p.channels;
    h.cupsBytesPerLine = p.width * p.channels;
    h.cupsColorSpace = p.space;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsNumColors = p.channels;
    h.HWResolution[0] = h.HWResolution[1] = p.dpi;
    h.PageSize[0] = p.width * 72 / p.dpi;
    h.PageSize[1] = p.height * 72 / p.dpi;
    cupsRasterWriteHeader2(out, &h);
    // Runs of repeated pixels, literal runs and repeated lines alike.
    std::vector<unsigned char> line(h.cupsBytesPerLine);
    for (unsigned y = 0; y < p.height; ++y) {
      for (unsigned x = 0; x < line.size(); ++x)
        line[x] = static_cast<unsigned char>(y / 2 * 40 + (x < line.size() / 2 ? 0 : x * 7));
      cupsRasterWritePixels(out, line.data(), static_cast<unsigned>(line.size()));
    }
  }
  cupsRasterClose(out);
  bytes.resize(bytes.size() - seed.cut);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_raster_seeds <corpus directory>\n");
    return 1;
  }
  const Seed seeds[] = {
      {"rgb-compressed", CUPS_RASTER_WRITE_COMPRESSED, {{CUPS_CSPACE_RGB, 8, 4, 3, 300}}, 0},
      {"srgb-pwg", CUPS_RASTER_WRITE_PWG, {{CUPS_CSPACE_SRGB, 8, 3, 3, 600}}, 0},
      {"sgray-pwg", CUPS_RASTER_WRITE_PWG, {{CUPS_CSPACE_SW, 9, 3, 1, 300}}, 0},
      {"white-uncompressed", CUPS_RASTER_WRITE, {{CUPS_CSPACE_W, 6, 3, 1, 150}}, 0},
      {"black-compressed", CUPS_RASTER_WRITE_COMPRESSED, {{CUPS_CSPACE_K, 8, 2, 1, 360}}, 0},
      {"two-pages",
       CUPS_RASTER_WRITE_COMPRESSED,
       {{CUPS_CSPACE_RGB, 5, 2, 3, 300}, {CUPS_CSPACE_SW, 7, 3, 1, 600}},
       0},
      {"cmyk-refused", CUPS_RASTER_WRITE_COMPRESSED, {{CUPS_CSPACE_CMYK, 4, 2, 4, 300}}, 0},
      {"cut-in-page", CUPS_RASTER_WRITE_COMPRESSED, {{CUPS_CSPACE_RGB, 8, 4, 3, 300}}, 5},
  };
  const fs::path dir = fs::path(argv[1]) / "raster";
  fs::create_directories(dir);
  for (const Seed& seed : seeds) {
    const std::vector<unsigned char> bytes = Stream(seed);
    const fs::path path = dir / (std::string("seed-") + seed.name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
