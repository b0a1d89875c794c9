// The prolog stage of the rewriting pass: from "%%EndComments" to "%%BeginSetup". Puts the
// watermark procedures with their page-device hook and the printer macros in front of the
// prolog, and a showpage that draws the watermark at its end.
#pragma once

#include "psfilter/job_settings.h"
#include "psfilter/spool_cursor.h"

// From after "%%EndComments" to "%%BeginSetup" (see SpoolCursor). Takes the page count of a
// producer's header dictionary into the settings.
void rewriteProlog(SpoolCursor &cursor, JobSettings &settings);
