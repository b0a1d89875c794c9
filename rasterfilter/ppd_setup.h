// What tavfilter_pcl takes from the queue's PPD: the device flags and the option defaults.
#pragma once

#include "common/handles.h"
#include "rasterfilter/raster_job_options.h"

// The job's PPD as CUPS filters find it: the file named by $PPD, else the scheduler's copy of
// the queue's PPD (put in copy, which removes it); empty when there is neither.
std::string jobPpdPath(const char *queue, TempFile &copy);

// The flag scan over one PPD file, in lines of up to 1023 bytes: the flags before its first
// "*cupsFilter:".
void scanPpdFlags(const char *path, PpdFlags &flags);

// Opens the PPD at path once for both: its flags (as scanPpdFlags reads them) and the PPD, with
// the defaults of the options the job did not set added to jobOptions (completeOptionsFromPpd).
PpdHandle openJobPpd(const char *path, CupsOptions &jobOptions, PpdFlags &flags);

// Opens the PPD at path (none when null) and adds the default choice of every option of every
// top-level group that the job did not set, so an option left alone reads as its PPD default.
// The PPD, when it opens.
PpdHandle completeOptionsFromPpd(CupsOptions &jobOptions, const char *path);
