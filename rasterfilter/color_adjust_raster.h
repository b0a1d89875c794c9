// The basic colour-adjustment PJL lines of a raster job, read from the raw option string.
#pragma once

#include "common/byte_stream.h"

// Writes the HSL lines ("CaColorSpace" 0) or the colour-balance lines ("CaColorSpace" 1) of
// the options in argv[5], and names the branch taken on standard error.
void writeRasterColorAdjust(char *const *argv, FdWriter &out);
