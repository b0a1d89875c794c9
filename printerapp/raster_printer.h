// The monochrome raster models: PAPPL's raster callbacks drive the PCL encoder of
// tavfilter_pcl in-process, so the printer gets the bytes the CUPS filter would send.
#pragma once

#include <pappl/pappl.h>

void configureRasterDriver(pappl_pr_driver_data_t &data);

// PDF for the raster models, rendered by Ghostscript, when it is installed.
void registerRasterFilters(pappl_system_t *system);
