// The spool pass: the whole input copied to a temporary file, and the first scan of the
// document's setup-to-end stretch for its feature requests, page count and first page label.
#pragma once

#include "psfilter/dsc_nesting.h"
#include "psfilter/filter_run.h"

// Copies inputFd into a new spool file, scanning on the way, and leaves run.spool reading the
// spool from its start through the same descriptor. Throws FatalError when the spool cannot be
// made or written, or when the job is cancelled meanwhile.
void spoolAndScan(FilterRun &run, int inputFd);

// One line of the first scan; inSetup/done carry the scan's position between lines. Lines of
// embedded documents and counted data are not the job's and are passed over.
struct FirstScan {
  bool inSetup = false;
  bool done = false;
  DscNesting nesting;
  void examine(FilterRun &run, std::string_view line);
};
