// The PPD's own feature code for a job's options, as CUPS's pre-filter puts it in the setup
// section; and its insertion into a document that has its own setup.
#pragma once

#include "printerapp/job_options.h"

#include <cups/raster.h>

#include <string>

// "[{ %%BeginFeature: *Key Choice ... %%EndFeature } stopped cleartomark" blocks for every
// option the PPD marks with the job's options (its defaults for the rest).
std::string setupFeatureCode(const std::string &ppdPath, const FilterOptions &options);

// The raster page header CUPS would make from the PPD for these options (media position,
// media type, colour space, depth, compression); false when the PPD cannot be read.
bool ppdPageHeader(const std::string &ppdPath, const FilterOptions &options, cups_page_header2_t &header);

// The document with code placed inside its setup section (after "%%BeginSetup"), or a setup
// section of its own after the header comments.
std::string withSetupCode(const std::string &document, const std::string &code);
