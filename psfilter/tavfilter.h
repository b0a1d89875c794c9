// tavfilter as CUPS runs it: job-id user title copies options [file].
#pragma once

// Runs one job and returns the exit status; never calls exit().
int runTavfilter(int argc, char **argv);
