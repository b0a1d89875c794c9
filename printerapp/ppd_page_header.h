// The raster page header CUPS would make from a model's PPD for a job's options.
#pragma once

#include "printerapp/ipp_ppd_tables.h"

#include <cups/raster.h>

#include <string>

// The raster page header CUPS would make from the PPD for these options (media position,
// media type, colour space, depth, compression); false when the PPD cannot be read.
bool ppdPageHeader(const std::string &ppdPath, const FilterOptions &options, cups_page_header2_t &header);

// The part of a full page that a PPD queue renders and sends: the PPD's imageable area, in the
// pixels of the page (left and top margin, width and height), within the page.
struct PrintableArea {
  unsigned left = 0, top = 0, width = 0, height = 0;
};
PrintableArea printableArea(const cups_page_header2_t &ppd, const cups_page_header2_t &page);
