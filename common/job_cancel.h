// Cancellation by the scheduler: CUPS sends SIGTERM to the filters of a job it cancels. The
// handler only sets a flag, which a filter program hands its job as the host's cancel test
// (common/job_host.h); the copy loops and the blocking waits ask it and unwind to main, so every
// temporary file of the job is removed on the way out.
#pragma once

// Installs the SIGTERM handler, without SA_RESTART so a blocked read, write or poll returns
// early; SIGPIPE is ignored so a printer pipe that goes away is a write error, not the end of
// the process with its files left behind.
void armJobCancel();
// tavfilter_pcl catches SIGTERM only while a page is converted, so a cancelled page can be
// completed, and ignores it between pages: the same handler without touching SIGPIPE, and the
// way back to ignoring.
void armPageCancel();
void ignoreJobCancel();
bool jobCancelled();
// For tests: as if SIGTERM had arrived, or back to a job not cancelled.
void setJobCancelled(bool cancelled);
