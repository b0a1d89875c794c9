// The filters report in CUPS status lines on standard error. Run in-process, a job's lines are
// caught for the length of the job (one job at a time holds the filter lock), so that the
// reason for a refusal reaches the job's state message and the log.
#pragma once

#include <pappl/pappl.h>

#include <mutex>
#include <string>
#include <vector>

// The filters' process-wide state (standard error, the cancel flag, the option-file and policy
// readers' status lines) belongs to one job at a time.
std::mutex &filterLock();

class CaughtStatusLines {
 public:
  CaughtStatusLines();   // standard error goes to a scratch file from here...
  ~CaughtStatusLines();  // ...and back (if release() was not called)
  CaughtStatusLines(const CaughtStatusLines &) = delete;
  CaughtStatusLines &operator=(const CaughtStatusLines &) = delete;
  // Restores standard error and returns the lines written meanwhile.
  std::vector<std::string> release();

 private:
  int saved_ = -1;
  int scratch_ = -1;
};

// Logs the lines to the job's log with their level, and returns the message that explains a
// failed job: the last "ERROR: " line, else the last "WARNING: " line, without its prefix.
std::string reportStatusLines(pappl_job_t *job, const std::vector<std::string> &lines);

// While the job runs, PAPPL's cancel reaches the filter's cancel flag.
class CancelWatch {
 public:
  explicit CancelWatch(pappl_job_t *job);
  ~CancelWatch();
  CancelWatch(const CancelWatch &) = delete;
  CancelWatch &operator=(const CancelWatch &) = delete;

 private:
  struct State;
  State *state_;
};
