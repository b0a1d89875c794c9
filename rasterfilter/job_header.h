// The PJL job header written when the first page arrives, and the PJL trailer at the job end.
#pragma once

#include "rasterfilter/pcl_output.h"
#include "rasterfilter/raster_job.h"
#include "rasterfilter/raster_job_options.h"

#include <cups/raster.h>
#include <string>
#include <string_view>

// Cuts a job name source to fit a limit of cutLength: whole up to cutLength - 2 bytes, else
// cutLength - 1 bytes when the byte at cutLength continues a UTF-8 sequence, else cutLength - 2.
std::string cutJobName(std::string_view source, size_t cutLength);

// The JOB line name: option text JobName (unless empty or "off"), else the option file's
// CustomJobName, else the title; stamped with dateText when the job option JobDate is "true".
std::string pjlJobName(const RasterJobOptions &options, const std::string &dateText);

// Everything from the PJL job start to the finishing commands, values taken from the first page
// header; sets the job state the pages and the trailer follow.
void writeJobHeader(PclOutput &out, RasterJob &job, const RasterJobOptions &options,
                    const cups_page_header2_t &firstPage, const RasterLog &log);

// The job close command and the PJL end of job.
void writeJobTrailer(PclOutput &out, const RasterJob &job, const RasterJobOptions &options);
