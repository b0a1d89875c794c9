// Drives tavfilter's rewriting stages in-process: a FilterRun whose spool is a given text and
// whose output is captured, with the arguments and option root of a job.
#pragma once

#include "psfilter/filter_run.h"
#include "support/run_program.h"

#include <string>
#include <vector>

struct StageRun {
  ScratchDir dir;
  FilterRun run;

  // Arguments: queue, job id, user, title, copies, options. The settings are fresh (as readJobOptions
  // leaves them for no options); the option root and credential settings point into dir and
  // the repository.
  explicit StageRun(const std::string &spool, const std::string &options = "", const std::string &user = "root");
  ~StageRun();

  // Writes the printer option file of the job's user and queue.
  void optionFile(const std::string &content);
  // Opens a PPD as run.job.ppd.
  void usePpd(const std::string &path);
  // Positions the spool on its first line starting with prefix (read, not written).
  void seekLine(const std::string &prefix);
  // Everything written so far.
  std::string output();

 private:
  int outFd_ = -1;
  std::string outPath_;
};
