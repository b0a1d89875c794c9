// The setup stage of the rewriting pass: copies the document's setup section and rewrites the
// feature blocks the job settings, the printer option file and the print policy decide.
#pragma once

#include "psfilter/filter_run.h"

// Starts with lineText on the "%%BeginSetup" line (not yet written); returns after the
// "%%EndSetup" line and what follows it from this stage have been written, or at the end of
// the spool.
void rewriteSetup(FilterRun &run);
