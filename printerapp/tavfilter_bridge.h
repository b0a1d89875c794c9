// Runs tavfilter's rewriting in-process on a prepared PostScript document, its output going to
// the device as it is made. Jobs of different printers run at once: the job's host carries
// everything the filter would otherwise take from the process.
#pragma once

#include "printerapp/job_attributes.h"

#include <pappl/pappl.h>

bool deliverThroughTavfilter(pappl_job_t *job, pappl_device_t *device, FilterArguments args, const char *documentPath);
