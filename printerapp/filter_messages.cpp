/*
 * Catches what the filters write to standard error by pointing descriptor 2 at an unlinked scratch
 * file while a CaughtStatusLines lives. release() splits what was written into lines, and
 * reportStatusLines logs them by prefix and picks one message. CancelWatch polls PAPPL every 100
 * ms and copies a cancel of the job into the process-wide cancel flag. Both change process-wide
 * state that filterLock() guards for one job at a time.
 */
#include "printerapp/filter_messages.h"

#include "common/job_cancel.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>
#include <unistd.h>

// A function-local static, so the mutex exists on first use whatever the order of static
// initialisation.
std::mutex &filterLock() {
  static std::mutex lock;
  return lock;
}

CaughtStatusLines::CaughtStatusLines() {
  std::string path = std::string(papplGetTempDir()) + "/tavolen-app-status-XXXXXX";
  // Flushing first keeps text buffered before the capture on the real standard error.
  std::fflush(stderr);
  scratch_ = mkstemp(path.data());
  if (scratch_ < 0) return;
  // The open descriptor keeps the file readable, and nothing is left behind once it closes.
  unlink(path.c_str());
  saved_ = dup(2);
  // If either call fails, saved_ is -1, and release() then only closes the scratch file and
  // returns no lines.
  if (saved_ < 0 || dup2(scratch_, 2) < 0) {
    if (saved_ >= 0) close(saved_);
    saved_ = -1;
  }
}

CaughtStatusLines::~CaughtStatusLines() { release(); }

std::vector<std::string> CaughtStatusLines::release() {
  std::vector<std::string> lines;
  if (saved_ < 0) {
    if (scratch_ >= 0) close(scratch_);
    scratch_ = -1;
    return lines;
  }
  std::fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  saved_ = -1;
  std::string text;
  char buffer[4096];
  ssize_t n;
  // The writes through descriptor 2 share this file's offset, which they left at the end.
  lseek(scratch_, 0, SEEK_SET);
  while ((n = read(scratch_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(scratch_);
  scratch_ = -1;
  // A trailing newline adds no empty last line: "A\nB\n" gives {"A","B"}, while "A\n\nB" keeps the
  // empty middle line.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string reportStatusLines(pappl_job_t *job, const std::vector<std::string> &lines) {
  std::string error, warning;
  for (const std::string &line : lines) {
    std::string_view text = line;
    // Later lines overwrite earlier ones, so the last ERROR and the last WARNING are kept; 7 and 9
    // are the prefix lengths.
    if (text.starts_with("ERROR: ")) {
      error = line.substr(7);
      papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
    } else if (text.starts_with("WARNING: ")) {
      warning = line.substr(9);
      papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", warning.c_str());
    } else if (text.starts_with("INFO: ") || text.starts_with("PAGE: ")) {
      papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "%s", line.c_str());
    } else if (!text.empty()) {
      papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "%s", line.c_str());
    }
  }
  return error.empty() ? warning : error;
}

struct CancelWatch::State {
  std::mutex lock;
  std::condition_variable wake;
  bool done = false;
  std::thread watcher;
};

// The thread holds the lock except while waiting, and it returns once it has set the flag.
CancelWatch::CancelWatch(pappl_job_t *job) : state_(new State) {
  setJobCancelled(false);
  state_->watcher = std::thread([this, job] {
    std::unique_lock<std::mutex> guard(state_->lock);
    while (!state_->done) {
      if (papplJobIsCanceled(job)) {
        setJobCancelled(true);
        return;
      }
      state_->wake.wait_for(guard, std::chrono::milliseconds(100));
    }
  });
}

// Setting done under the lock and notifying ends the wait early; the flag is cleared after the
// join so it cannot reach the next job.
CancelWatch::~CancelWatch() {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->done = true;
  }
  state_->wake.notify_all();
  state_->watcher.join();
  setJobCancelled(false);
  delete state_;
}
