// rasterpages FILE: one line per page of a CUPS raster stream (header fields
// that describe the dots, and a checksum of the pixels), for the queue test
// to compare pages and count whole ones. Exits 1 when a page is cut short.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rasterpages FILE\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 2;
  }
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  if (raster == nullptr) {
    std::fprintf(stderr, "%s: not a raster stream\n", argv[1]);
    return 1;
  }
  cups_page_header2_t h;
  int page = 0, status = 0;
  while (status == 0 && cupsRasterReadHeader2(raster, &h) != 0) {
    ++page;
    std::vector<uint8_t> line(h.cupsBytesPerLine);
    uint64_t sum = 1469598103934665603ull;  // FNV-1a over every line
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
      if (line.empty() ||
          cupsRasterReadPixels(raster, line.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) {
        std::fprintf(stderr, "%s: page %d ends at line %u of %u\n", argv[1], page, y, h.cupsHeight);
        status = 1;
        break;
      }
      for (uint8_t b : line) sum = (sum ^ b) * 1099511628211ull;
    }
    if (status != 0) break;
    std::printf(
        "page %d: %ux%u, %u bits, %u colours, space %d, order %d, %u bytes a line, %ux%u dpi, "
        "inks %s, set 0x%08X, model %u, pixels %016llx\n",
        page, h.cupsWidth, h.cupsHeight, h.cupsBitsPerColor, h.cupsNumColors, h.cupsColorSpace,
        h.cupsColorOrder, h.cupsBytesPerLine, h.HWResolution[0], h.HWResolution[1],
        h.cupsMarkerType, h.cupsInteger[0], h.cupsInteger[1], static_cast<unsigned long long>(sum));
  }
  cupsRasterClose(raster);
  close(fd);
  return status;
}
