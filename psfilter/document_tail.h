// The rest of the document after the setup section, printer status comments, and job end.
#pragma once

#include "common/byte_stream.h"
#include "psfilter/filter_job_state.h"
#include "psfilter/spool_cursor.h"

#include <string>

// Writes everything after "%%EndSetup" (see SpoolCursor): through the page engine when sheets
// are asked for (which moves the cover and sheet state in the settings on), else copied; either
// way with status comments when policy checking is on.
void finishDocument(SpoolCursor &cursor, FilterJobState &job);

// Flushes the output; throws FatalError when the job could not be written.
void endJob(FdWriter &output);

// One "PAGE: page copies" line to the job's host for every page written: the document's pages,
// then the pages of the sheets the filter added.
void reportPages(const DocumentFacts &document, const JobHost &host);
