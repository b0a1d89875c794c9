// Runs tavfilter's rewriting in-process on a prepared PostScript document and sends the
// printer-ready job to the device. One job at a time: the filter keeps process-wide state.
#pragma once

#include "printerapp/job_context.h"

#include <pappl/pappl.h>

bool deliverThroughTavfilter(pappl_job_t *job, pappl_device_t *device, FilterArguments args, const char *documentPath);
