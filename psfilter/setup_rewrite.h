// The setup stage of the rewriting pass: copies the document's setup section and rewrites the
// feature blocks the job settings, the printer option file and the print policy decide.
#pragma once

#include "common/option_file.h"
#include "psfilter/filter_job_state.h"
#include "psfilter/spool_cursor.h"

#include <optional>
#include <string>

// From "%%BeginSetup" (read, not written) through "%%EndSetup" and what this stage writes after
// it (see SpoolCursor). Settles the cover bits and moves the media code of the cover and sheet
// features into the settings; reads the PPD, the policy's reply, the option file, the access
// code and the page set-up text.
void rewriteSetup(SpoolCursor &cursor, FilterJobState &job);
