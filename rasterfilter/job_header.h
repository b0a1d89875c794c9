// The PJL job header written when the first page arrives, and the PJL trailer at the job end.
#pragma once

#include "rasterfilter/raster_job.h"

#include <cups/raster.h>
#include <string>
#include <string_view>

// Cuts a job name source to fit a limit of cutLength: whole up to cutLength - 2 bytes, else
// cutLength - 1 bytes when the byte at cutLength continues a UTF-8 sequence, else cutLength - 2.
std::string cutJobName(std::string_view source, size_t cutLength);

// The JOB line name: option text JobName (unless empty or "off"), else the option file's
// CustomJobName, else the title; stamped with dateText when the job option JobDate is "true".
std::string pjlJobName(RasterRun &run, const std::string &dateText);

// Before anything is written: reads the option file's private-print choice and, for "Custom1",
// decrypts the access code; refuses the job (FatalError) when that gives no usable code, since
// the job would otherwise print at once or be held under a code anyone can know.
void settlePrivatePrint(RasterRun &run);

// The job asks for collated copies: "multiple-document-handling" when present, else a true
// "Collate" (the PPD option, or lp's "collate").
bool collatedCopiesAsked(const CupsOptions &jobOptions);

// Everything from the PJL job start to the finishing commands, values taken from the first page
// header.
void writeJobHeader(RasterRun &run, const cups_page_header2_t &firstPage);

// The job close command and the PJL end of job.
void writeJobTrailer(RasterRun &run);
