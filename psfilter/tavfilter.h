// tavfilter as CUPS runs it: job-id user title copies options [file].
#pragma once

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
  int outputFd = -1;      // the printer-ready job goes here (left open)
  std::string ppdPath;    // the queue's PPD; empty for none
};

// Runs one job and returns the exit status; never calls exit(), never reads $PPD and never
// writes standard output. Process-wide state remains, so a caller with threads runs one job at
// a time: the cancel flag of job_cancel.h (a cancelled job stops where it is, removes its
// temporary files and returns 0), the CUPS status lines on standard error, and the
// environment that names the option-file root, the credential settings and TMPDIR.
int runTavfilterJob(const TavfilterRequest &request);

// The program's entry: checks the arguments, opens argument 6 or takes standard input, finds
// the queue's PPD (the scheduler's copy, else $PPD), and runs the job onto standard output.
int runTavfilter(int argc, char **argv);
