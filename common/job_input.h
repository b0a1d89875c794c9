// The job's input, as CUPS hands it to a filter: the file named by argument 6, or standard input.
#pragma once

struct JobInput {
  int fd = 0;

  JobInput() = default;
  JobInput(const JobInput &) = delete;
  JobInput &operator=(const JobInput &) = delete;
  ~JobInput();
};

// Opens argument 6 when there are seven arguments. False, after the CUPS error line and the
// customary one-second pause, when that file cannot be opened.
struct JobHost;
bool openJobInput(int argc, char **argv, JobInput &input, const JobHost &host);
// The same for a file named by a caller in the process.
bool openJobInput(const char *path, JobInput &input, const JobHost &host);
