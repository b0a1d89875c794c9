// The floor of the raster benchmarks: reads every row of a CUPS raster stream with
// cupsRasterReadPixels and does nothing else.
// Build: g++ -O2 bench/raster_floor.cpp -lcups -o raster_floor
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv) {
  int fd = argc == 7 ? open(argv[6], O_RDONLY) : 0;
  cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  if (!raster) return 1;
  cups_page_header2_t header;
  std::vector<unsigned char> row;
  unsigned long long sum = 0;
  while (cupsRasterReadHeader2(raster, &header)) {
    row.resize(header.cupsBytesPerLine);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (cupsRasterReadPixels(raster, row.data(), header.cupsBytesPerLine) == 0) break;
      sum += row[0];
    }
  }
  cupsRasterClose(raster);
  return sum == 1 ? 2 : 0;  // keeps the reads from being optimised away
}
