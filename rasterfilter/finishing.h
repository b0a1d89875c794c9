// The printer's own "!R!" commands of a raster job: media source and type, finishing (staple,
// punch, fold, booklet) and the job close that pairs with the finishing job start.
#pragma once

#include "rasterfilter/pcl_output.h"
#include "rasterfilter/raster_job.h"
#include "rasterfilter/raster_job_options.h"

#include <cups/raster.h>

// "!R!PSRC" with the page's media position (100 for 0) and "!R!MTYP" for media types up to 99.
void writeMediaCommands(PclOutput &out, const cups_page_header2_t &header);

// When finishing or a booklet is asked for, writes the finishing block and notes in the job
// that it was opened; the copy count of the job start command comes from the page header.
void writeFinishingCommands(PclOutput &out, RasterJob &job, const RasterJobOptions &options,
                            const cups_page_header2_t &header);

// "!R!JOBT;EXIT;" at the job end when the finishing block opened a finishing job.
void writeJobClose(PclOutput &out, const RasterJob &job, const RasterJobOptions &options);
