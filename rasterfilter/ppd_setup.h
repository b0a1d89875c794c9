// What tavfilter_pcl takes from the queue's PPD: the device flags and the option defaults.
#pragma once

#include "rasterfilter/raster_job.h"

// Sets sfpDevice / monoDevice from the lines before the first "*cupsFilter:" of the queue's
// PPD: the scheduler's copy (removed afterwards), or without a scheduler the file named by $PPD.
void readPpdFlags(RasterRun &run);

// The flag scan over one PPD file, in lines of up to 1023 bytes.
void scanPpdFlags(const char *path, RasterJob &job);

// Opens $PPD and adds the default choice of every option of every top-level group that the job
// did not set, so an option left alone reads as its PPD default.
void completeOptionsFromPpd(RasterRun &run);
