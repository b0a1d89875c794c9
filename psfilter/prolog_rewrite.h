// The prolog stage of the rewriting pass: from "%%EndComments" to "%%BeginSetup". Puts the
// watermark procedures with their page-device hook and the printer macros in front of the
// prolog, and a showpage that draws the watermark at its end.
#pragma once

#include "psfilter/filter_run.h"

// Starts after the "%%EndComments" line (written); returns with lineText on the "%%BeginSetup"
// line, not yet written, or empty at the end of the spool.
void rewriteProlog(FilterRun &run);
