/*
 * Builds CUPS raster page headers and blank pages, turns page lists into raster streams and back
 * through libcups, and renders PostScript to a stream with Ghostscript. Each stream function works
 * through a file in its own ScratchDir, because libcups raster I/O takes a file descriptor. The
 * file and directory are removed when the function returns, so only the bytes or the decoded pages
 * leave it.
 */
#include "support/raster_stream.h"

#include "support/run_program.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

cups_page_header2_t rasterHeader(unsigned width, unsigned height, cups_cspace_t space, unsigned bitsPerColor,
                                 unsigned resolution, unsigned pageWidth, unsigned pageLength) {
  cups_page_header2_t h{};
  // Chunked order keeps all of a pixel's colours together, so bits per pixel is depth times colour
  // count: RGB and CMY give 3, CMYK gives 4, and every other space gives 1.
  unsigned colors = (space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_CMY) ? 3 : space == CUPS_CSPACE_CMYK ? 4 : 1;
  h.HWResolution[0] = h.HWResolution[1] = resolution;
  h.cupsWidth = width;
  h.cupsHeight = height;
  h.cupsColorSpace = space;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsBitsPerColor = bitsPerColor;
  h.cupsBitsPerPixel = bitsPerColor * colors;
  // Rows round up to whole bytes: 101 pixels of 1-bit gray take (101 + 7) / 8 = 13 bytes.
  h.cupsBytesPerLine = (width * h.cupsBitsPerPixel + 7) / 8;
  h.cupsNumColors = colors;
  h.NumCopies = 1;
  // PageSize is in points; a zero argument derives it from the pixel count, e.g. 4800 pixels at
  // 600 dpi gives 4800 * 72 / 600 = 576 points.
  h.PageSize[0] = pageWidth ? pageWidth : width * 72 / resolution;
  h.PageSize[1] = pageLength ? pageLength : height * 72 / resolution;
  return h;
}

RasterPageData blankPage(const cups_page_header2_t &header) {
  RasterPageData page;
  page.header = header;
  page.rows.assign(header.cupsHeight, std::vector<uint8_t>(header.cupsBytesPerLine, 0));
  return page;
}

std::string writeRasterStream(const std::vector<RasterPageData> &pages) {
  ScratchDir dir;
  std::string path = dir.file("pages.ras");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create raster file");
  cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
  for (const RasterPageData &page : pages) {
    // cupsRasterWriteHeader2 takes a non-const header, so a copy is passed.
    cups_page_header2_t header = page.header;
    cupsRasterWriteHeader2(raster, &header);
    for (const auto &row : page.rows)
      cupsRasterWritePixels(raster, const_cast<unsigned char *>(row.data()), static_cast<unsigned>(row.size()));
  }
  cupsRasterClose(raster);
  close(fd);
  return readFile(path);
}

std::vector<RasterPageData> readRasterStream(const std::string &stream) {
  ScratchDir dir;
  // libcups reads from a descriptor, so the string is written to a file first.
  std::string path = dir.write("pages.ras", stream);
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open raster file");
  cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  std::vector<RasterPageData> pages;
  cups_page_header2_t header;
  while (cupsRasterReadHeader2(raster, &header)) {
    RasterPageData page;
    page.header = header;
    // Each row is sized from the header just read, so pages of different sizes in one stream each
    // keep their own geometry.
    page.rows.assign(header.cupsHeight, std::vector<uint8_t>(header.cupsBytesPerLine));
    for (auto &row : page.rows) cupsRasterReadPixels(raster, row.data(), header.cupsBytesPerLine);
    pages.push_back(std::move(page));
  }
  cupsRasterClose(raster);
  close(fd);
  return pages;
}

std::string renderRaster(const std::string &postscript, const std::vector<std::string> &options) {
  ScratchDir dir;
  std::string input = dir.write("doc.ps", postscript);
  ProgramRun gs;
  gs.path = "/usr/bin/gs";
  gs.args = {"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=cups", "-sOutputFile=" + dir.file("out.ras")};
  gs.args.insert(gs.args.end(), options.begin(), options.end());
  gs.args.push_back(input);
  ProgramResult r = runProgram(gs);
  // A non-zero exit puts Ghostscript's standard error into the exception.
  if (r.status != 0) throw std::runtime_error("gs failed: " + r.err);
  return readFile(dir.file("out.ras"));
}
