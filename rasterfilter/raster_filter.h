// tavfilter_pcl: CUPS raster in, one PCL raster job with its PJL header and trailer out.
#pragma once

// The whole run of the filter as CUPS starts it; returns the exit status.
int runRasterFilter(int argc, char **argv);
