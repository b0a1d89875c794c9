// Halftoning alone: reads every row of an 8-bit grey CUPS raster stream, and times only the
// filter's halftoner and bit packer on it (tone table as for 600 dpi pages). Prints the
// nanoseconds per pixel spent there.
// Build (from the repository): g++ -O2 -std=c++20 -I. bench/halftone_speed.cpp BUILD/libtavraster.a -lcups
#include "rasterfilter/halftone.h"

#include <cups/raster.h>
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
  int fd = argc > 1 ? open(argv[1], O_RDONLY) : 0;
  cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  if (!raster) return 1;
  HalftoneState state;
  buildToneTable(state, 1.0f, 1.0f);
  cups_page_header2_t header;
  std::vector<uint8_t> row, packed;
  std::chrono::steady_clock::duration spent{};
  unsigned long long pixels = 0, dots = 0;
  while (cupsRasterReadHeader2(raster, &header)) {
    if (header.cupsBitsPerColor != 8 || header.cupsColorSpace != CUPS_CSPACE_K) return 2;
    int width = static_cast<int>(header.cupsWidth);
    row.resize(header.cupsBytesPerLine);
    packed.resize((header.cupsWidth + 7) / 8);
    ErrorRows errors;
    errors.reset(width, 1);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (cupsRasterReadPixels(raster, row.data(), header.cupsBytesPerLine) == 0) break;
      auto start = std::chrono::steady_clock::now();
      halftoneRow(state, errors, row.data(), width, 0, static_cast<int>(y));
      packBits(row.data(), packed.data(), header.cupsWidth);
      spent += std::chrono::steady_clock::now() - start;
      pixels += header.cupsWidth;
      dots += packed[packed.size() / 2];  // keeps the work from being optimised away
    }
  }
  cupsRasterClose(raster);
  double ns = std::chrono::duration<double, std::nano>(spent).count();
  std::printf("%.2f ns/pixel over %llu pixels (%llu)\n", ns / static_cast<double>(pixels), pixels, dots % 2);
  return 0;
}
