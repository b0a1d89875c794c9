// The print-policy status comments of a raster job: "!R! CMNT" commands that tell the printer's
// accounting the policy server and the job's colour, binding and finishing.
#pragma once

#include "rasterfilter/pcl_output.h"
#include "rasterfilter/raster_job_options.h"

// Written after the PCL reset of the job header, only when policy checking is on.
void writeStatusComments(PclOutput &out, const PolicyLoginLines &policy, const StatusCommentOptions &options);
