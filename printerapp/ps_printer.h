// The colour PostScript model: raster, JPEG and PNG pages become a compact DSC document, PDF
// goes through poppler's pdftops when it is installed, PostScript comes as it is; every
// document then gets the PPD's feature code and goes through tavfilter's rewriting in-process.
#pragma once

#include <pappl/pappl.h>

void configurePostScriptDriver(pappl_pr_driver_data_t &data);

// PDF to PostScript, when a converter is installed.
void registerPostScriptFilters(pappl_system_t *system);
