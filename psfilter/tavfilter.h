// tavfilter as CUPS runs it: job-id user title copies options [file].
#pragma once

// Runs one job and returns the exit status; never calls exit(). A job cancelled (see
// job_cancel.h) stops where it is, removes its temporary files and returns 0.
int runTavfilter(int argc, char **argv);
