// The raster page header CUPS would make from a model's PPD for a job's options.
#pragma once

#include "printerapp/ipp_ppd_tables.h"

#include <cups/raster.h>

#include <string>

// The raster page header CUPS would make from the PPD for these options (media position,
// media type, colour space, depth, compression); false when the PPD cannot be read.
bool ppdPageHeader(const std::string &ppdPath, const FilterOptions &options, cups_page_header2_t &header);
