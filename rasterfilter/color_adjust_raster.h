// The basic colour-adjustment PJL lines of a raster job.
#pragma once

#include "rasterfilter/pcl_output.h"
#include "rasterfilter/raster_job_options.h"

// Writes the HSL lines ("CaColorSpace" 0) or the colour-balance lines ("CaColorSpace" 1), and
// names the branch taken in the log.
void writeRasterColorAdjust(PclOutput &out, const ColorAdjustValues &values, const RasterLog &log);
