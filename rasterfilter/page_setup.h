// The PCL commands around one raster page: the set-up before its rows (copies, orientation,
// paper, raster geometry, colour configuration, compression) and the page end after them.
#pragma once

#include "rasterfilter/pcl_output.h"
#include "rasterfilter/raster_job.h"
#include "rasterfilter/raster_job_options.h"

#include <cups/raster.h>

// The compression method every transfer of the page uses: the header's, or 0 for methods the
// printer does not know (they would turn rows into garbage).
int pageCompression(const cups_page_header2_t &header);

// The set-up of page job.pageNumber, ending with the start of raster graphics.
void writePageSetup(PclOutput &out, const RasterJob &job, const RasterJobOptions &options,
                    const cups_page_header2_t &header);

// Ends raster graphics and the page: a form feed, or the other side of a duplex sheet.
void writePageEnd(PclOutput &out, const RasterJob &job);
