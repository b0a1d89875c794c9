// FilterRun: one tavfilter run as the entry owns it: the job's context and the spool cursor
// its output pass hands from stage to stage.
#pragma once

#include "psfilter/filter_job_state.h"
#include "psfilter/spool_cursor.h"

struct FilterRun {
  FilterJobState job;
  SpoolCursor cursor;

  FilterRun() { cursor.host = &job.host; }
  FilterRun(const FilterRun &) = delete;
  FilterRun &operator=(const FilterRun &) = delete;
};
