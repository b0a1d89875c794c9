// The PJL job header: the first block after set-up, and the header pass that drops the
// pre-filter's job-control lines and writes the second block at the "%!PS-Adobe" line.
#pragma once

#include "common/byte_stream.h"
#include "psfilter/filter_job_state.h"
#include "psfilter/spool_cursor.h"

// The universal exit, job name, comment, job-finish notice and colour lines.
void writeHeaderStart(const FilterJobState &job, FdWriter &out);

// Reads the spool from its first line through "%%EndComments" (see SpoolCursor). Sets the job
// name (the document's, stamped or cut) and creatorSeen.
void runHeaderPass(SpoolCursor &cursor, FilterJobState &job);
