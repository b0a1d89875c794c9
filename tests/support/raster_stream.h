// CUPS raster streams for tests: written with libcups (cupsRasterOpen in write mode), read
// back with it, or rendered from PostScript by Ghostscript's cups device.
#pragma once

#include <cups/raster.h>
#include <cstdint>
#include <string>
#include <vector>

struct RasterPageData {
  cups_page_header2_t header{};
  std::vector<std::vector<uint8_t>> rows;  // cupsHeight rows of cupsBytesPerLine bytes
};

// A page header for width x height pixels at resolution dpi in the given colour space and depth;
// PageSize follows from the pixel size unless pageSize is given (points, width then length).
cups_page_header2_t rasterHeader(unsigned width, unsigned height, cups_cspace_t space, unsigned bitsPerColor,
                                 unsigned resolution = 600, unsigned pageWidth = 0, unsigned pageLength = 0);

// A page of blank rows for header.
RasterPageData blankPage(const cups_page_header2_t &header);

// The raster stream of pages as libcups writes it (header fields taken as given).
std::string writeRasterStream(const std::vector<RasterPageData> &pages);

// The pages of a raster stream, read with libcups.
std::vector<RasterPageData> readRasterStream(const std::string &stream);

// Renders PostScript with gs -sDEVICE=cups and the given -d/-s options; returns the stream.
std::string renderRaster(const std::string &postscript, const std::vector<std::string> &options);
