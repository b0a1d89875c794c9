// What tavfilter_pcl takes from the queue's PPD: the device flags and the option defaults.
#pragma once

#include "common/handles.h"
#include "rasterfilter/raster_job_options.h"

// The job's PPD as CUPS filters find it: the file named by $PPD, else the scheduler's copy of
// the queue's PPD (put in copy, which removes it); empty when there is neither.
std::string jobPpdPath(const char *queue, TempFile &copy);

// The device flags of an open PPD: "*SFPFlag:" and "*monoDevFlag:" ahead of its first
// "*cupsFilter:" (whatever their values); none without a PPD.
PpdFlags ppdFlags(ppd_file_t *ppd);

// Opens the PPD at path once for both: its flags (ppdFlags) and the PPD, with the defaults of
// the options the job did not set added to jobOptions (completeOptionsFromPpd). No flags when
// the PPD does not open.
PpdHandle openJobPpd(const char *path, CupsOptions &jobOptions, PpdFlags &flags);

// Opens the PPD at path (none when null) and adds the default choice of every option of every
// top-level group that the job did not set, so an option left alone reads as its PPD default.
// The PPD, when it opens.
PpdHandle completeOptionsFromPpd(CupsOptions &jobOptions, const char *path);
