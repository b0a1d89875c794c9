// The rest of the document after the setup section, printer status comments, and job end.
#pragma once

#include "psfilter/filter_run.h"

// Writes everything after "%%EndSetup": through the page engine when sheets are asked for,
// else copied with status comments when policy checking is on.
void finishDocument(FilterRun &run);

// Flushes the output; throws FatalError when the job could not be written.
void endJob(FilterRun &run);

// The paper size for the status comments: the job's "PageSize", else the PPD's default.
std::string statusPaperSize(const FilterRun &run);

// One "PAGE: page copies" line on standard error for every page of the document that was written.
void reportPages(const FilterRun &run);
