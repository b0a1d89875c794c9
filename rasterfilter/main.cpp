// tavfilter_pcl: the CUPS filter from CUPS raster to PCL.
#include "rasterfilter/raster_filter.h"

int main(int argc, char **argv) { return runRasterFilter(argc, argv); }
