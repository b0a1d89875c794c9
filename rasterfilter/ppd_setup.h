// What tavfilter_pcl takes from the queue's PPD: the device flags and the option defaults.
#pragma once

#include "common/handles.h"
#include "rasterfilter/raster_job_options.h"

// The flags before the first "*cupsFilter:" of the PPD of queue: the scheduler's copy (removed
// afterwards), or without a scheduler the file at ppdPath ($PPD; may be null).
PpdFlags readPpdFlags(const char *queue, const char *ppdPath);

// The flag scan over one PPD file, in lines of up to 1023 bytes.
void scanPpdFlags(const char *path, PpdFlags &flags);

// Opens the PPD at path (none when null) and adds the default choice of every option of every
// top-level group that the job did not set, so an option left alone reads as its PPD default.
// The PPD, when it opens.
PpdHandle completeOptionsFromPpd(CupsOptions &jobOptions, const char *path);
