// tavfilter as CUPS runs it: job-id user title copies options [file].
#pragma once

#include "common/job_host.h"

#include <string>

// One job handed to tavfilter's rewriting by a caller in the same process (a printer
// application): what CUPS would pass as arguments, environment and standard streams.
struct TavfilterRequest {
  std::string queue;  // the printer's name; argument 0 under CUPS
  std::string jobId;
  std::string user;
  std::string title;
  std::string copies;
  std::string options;    // job options in CUPS's "name=value ..." form
  std::string inputPath;  // when set, the PostScript document is read from this file...
  int inputFd = -1;       // ...otherwise from this descriptor (left open)
  int outputFd = -1;      // the printer-ready job goes here (left open), unless host.output takes it
  std::string ppdPath;    // the queue's PPD; empty for none
  // Status lines, cancel test, output sink, option root, credential settings and temporary
  // directory of this job.
  JobHost host;
};

// Runs one job and returns the exit status; never calls exit(), and touches no process-wide
// state: no standard streams, no environment, no signal flag, only what the request names. Jobs
// of different threads run at once. A cancelled job stops where it is, removes its temporary
// files and returns 0.
int runTavfilterJob(const TavfilterRequest &request);

// The program's entry: checks the arguments, opens argument 6 or takes standard input, finds
// the queue's PPD (the scheduler's copy, else $PPD), and runs the job onto standard output with
// the program's host (standard error, the SIGTERM flag, the environment).
int runTavfilter(int argc, char **argv);
