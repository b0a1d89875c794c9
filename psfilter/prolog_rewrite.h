// The prolog stage of the rewriting pass: from "%%EndComments" to "%%BeginSetup". Puts the
// watermark procedures and the printer macros in front of the prolog and hooks the watermark
// into the document's page end.
#pragma once

#include "psfilter/filter_run.h"

// Starts after the "%%EndComments" line (written); returns with lineText on the "%%BeginSetup"
// line, not yet written, or empty at the end of the spool.
void rewriteProlog(FilterRun &run);
