// The PJL job header: the first block after set-up, and the header pass that drops the
// pre-filter's job-control lines and writes the second block at the "%!PS-Adobe" line.
#pragma once

#include "psfilter/filter_run.h"

void writeHeaderStart(FilterRun &run);

// Reads the spool from its first line through "%%EndComments" (written); leaves lineText on it.
void runHeaderPass(FilterRun &run);
