#include "printerapp/job_runs.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Callbacks {
  pappl_pr_printfile_cb_t printfile = nullptr;
  pappl_pr_rstartjob_cb_t rstartjob = nullptr;
  pappl_pr_rstartpage_cb_t rstartpage = nullptr;
  pappl_pr_rwriteline_cb_t rwriteline = nullptr;
  pappl_pr_rendpage_cb_t rendpage = nullptr;
  pappl_pr_rendjob_cb_t rendjob = nullptr;
};

struct Run {
  bool done = false;
  bool ok = false;
};

using JobKey = std::pair<int, int>;  // printer id, job id

std::mutex gMutex;
std::condition_variable gRunEnded;
std::map<std::string, Callbacks> gCallbacks;  // by the driver's output format
std::map<JobKey, Run> gRuns;
std::map<int, std::set<int>> gHeld;           // printer id: the jobs we hold back

// The raster callbacks of one run come on the thread that started it.
thread_local const Callbacks *tlCallbacks = nullptr;
thread_local bool tlRepeat = false;
thread_local bool tlOutcome = false;
thread_local bool tlFailed = false;

JobKey keyOf(pappl_job_t *job) { return {papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)}; }

struct QueuedJob {
  pappl_job_t *job;
  int id;
  ipp_jstate_t state;
};

void collectJob(pappl_job_t *job, void *data) {
  static_cast<std::vector<QueuedJob> *>(data)->push_back({job, papplJobGetID(job), papplJobGetState(job)});
}

std::vector<QueuedJob> activeJobs(pappl_printer_t *printer) {
  std::vector<QueuedJob> jobs;
  papplPrinterIterateActiveJobs(printer, collectJob, &jobs, 1, 0);
  std::sort(jobs.begin(), jobs.end(), [](const QueuedJob &a, const QueuedJob &b) { return a.id < b.id; });
  return jobs;
}

// The job now printing has started: the jobs held behind it wait as ordinary queued jobs.
void letQueueGo(pappl_printer_t *printer) {
  std::set<int> held;
  {
    std::lock_guard<std::mutex> guard(gMutex);
    held.swap(gHeld[papplPrinterGetID(printer)]);
  }
  for (int id : held)
    if (pappl_job_t *job = papplPrinterFindJob(printer, id)) papplJobRelease(job, nullptr);
}

// The job ending is ending: of the jobs queued behind it only the oldest stays queued, so it is
// the one PAPPL starts next.
void holdAllButOldest(pappl_printer_t *printer, int endingId) {
  int printerId = papplPrinterGetID(printer);
  bool first = true;
  for (const QueuedJob &queued : activeJobs(printer)) {
    if (queued.id == endingId || queued.state != IPP_JSTATE_PENDING) continue;
    if (first) {
      first = false;
      continue;
    }
    if (papplJobHold(queued.job, nullptr, nullptr, 0)) {
      std::lock_guard<std::mutex> guard(gMutex);
      gHeld[printerId].insert(queued.id);
    }
  }
}

// The start of a run: none for the first run of a job, else the outcome of the first run (which
// a repeated run waits for).
std::optional<bool> beginRun(pappl_job_t *job) {
  JobKey key = keyOf(job);
  {
    std::unique_lock<std::mutex> lock(gMutex);
    auto [run, inserted] = gRuns.try_emplace(key);
    if (!inserted) {
      papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The job was started a second time; it is printed once.");
      gRunEnded.wait(lock, [&] { return gRuns[key].done; });
      return gRuns[key].ok;
    }
  }
  letQueueGo(papplJobGetPrinter(job));
  return std::nullopt;
}

void endRun(pappl_job_t *job, bool ok) {
  JobKey key = keyOf(job);
  {
    std::lock_guard<std::mutex> guard(gMutex);
    gRuns[key] = {true, ok};
    // A bounded memory of runs: a repeat comes within moments of the first run.
    while (gRuns.size() > 4096) gRuns.erase(gRuns.begin());
  }
  gRunEnded.notify_all();
  holdAllButOldest(papplJobGetPrinter(job), key.second);
}

const Callbacks *callbacksOf(pappl_job_t *job) {
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
  std::lock_guard<std::mutex> guard(gMutex);
  auto found = gCallbacks.find(data.format ? data.format : "");
  return found == gCallbacks.end() ? nullptr : &found->second;
}

bool printFileOnce(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  const Callbacks *callbacks = callbacksOf(job);
  if (!callbacks || !callbacks->printfile) return false;
  if (std::optional<bool> repeated = beginRun(job)) return *repeated;
  bool ok = callbacks->printfile(job, options, device);
  endRun(job, ok);
  return ok;
}

bool startJobOnce(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  tlRepeat = false;
  tlFailed = false;
  tlCallbacks = callbacksOf(job);
  if (!tlCallbacks || !tlCallbacks->rstartjob) return false;
  if (std::optional<bool> repeated = beginRun(job)) {
    // The pages of a repeated run go nowhere; it ends as the first run did.
    tlRepeat = true;
    tlOutcome = *repeated;
    return true;
  }
  bool ok = tlCallbacks->rstartjob(job, options, device);
  if (!ok) endRun(job, false);  // no end-of-job call follows a failed start
  return ok;
}

bool startPageOnce(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page) {
  if (tlRepeat) return true;
  bool ok = tlCallbacks && tlCallbacks->rstartpage(job, options, device, page);
  tlFailed |= !ok;
  return ok;
}

bool writeLineOnce(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned y,
                   const unsigned char *line) {
  if (tlRepeat) return true;
  bool ok = tlCallbacks && tlCallbacks->rwriteline(job, options, device, y, line);
  tlFailed |= !ok;
  return ok;
}

bool endPageOnce(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page) {
  if (tlRepeat) return true;
  bool ok = tlCallbacks && tlCallbacks->rendpage(job, options, device, page);
  tlFailed |= !ok;
  return ok;
}

bool endJobOnce(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  if (tlRepeat) {
    tlRepeat = false;
    return tlOutcome;
  }
  bool ok = tlCallbacks && tlCallbacks->rendjob(job, options, device);
  endRun(job, ok && !tlFailed && !papplJobIsCanceled(job));
  tlCallbacks = nullptr;
  return ok;
}

void keepQueues(pappl_system_t *system) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<int> printers;
    {
      std::lock_guard<std::mutex> guard(gMutex);
      for (const auto &[printerId, held] : gHeld)
        if (!held.empty()) printers.push_back(printerId);
    }
    for (int printerId : printers) {
      pappl_printer_t *printer = papplSystemFindPrinter(system, nullptr, printerId, nullptr);
      if (!printer) {
        std::lock_guard<std::mutex> guard(gMutex);
        gHeld.erase(printerId);
        continue;
      }
      if (papplPrinterGetState(printer) != IPP_PSTATE_IDLE) continue;
      std::vector<QueuedJob> jobs = activeJobs(printer);
      bool queued = std::any_of(jobs.begin(), jobs.end(), [](const QueuedJob &job) {
        return job.state == IPP_JSTATE_PENDING || job.state == IPP_JSTATE_PROCESSING;
      });
      if (queued) continue;
      // Nothing left to start: the oldest held job goes, the rest follow as it starts.
      std::optional<int> oldest;
      {
        std::lock_guard<std::mutex> guard(gMutex);
        std::set<int> &held = gHeld[printerId];
        if (!held.empty()) {
          oldest = *held.begin();
          held.erase(held.begin());
        }
      }
      if (oldest)
        if (pappl_job_t *job = papplPrinterFindJob(printer, *oldest)) papplJobRelease(job, nullptr);
    }
  }
}

}  // namespace

void wrapJobCallbacks(pappl_pr_driver_data_t &data) {
  {
    std::lock_guard<std::mutex> guard(gMutex);
    Callbacks &callbacks = gCallbacks[data.format ? data.format : ""];
    if (data.printfile_cb != printFileOnce)
      callbacks = {data.printfile_cb, data.rstartjob_cb, data.rstartpage_cb,
                   data.rwriteline_cb, data.rendpage_cb,  data.rendjob_cb};
  }
  if (data.printfile_cb) data.printfile_cb = printFileOnce;
  if (data.rstartjob_cb) {
    data.rstartjob_cb = startJobOnce;
    data.rstartpage_cb = startPageOnce;
    data.rwriteline_cb = writeLineOnce;
    data.rendpage_cb = endPageOnce;
    data.rendjob_cb = endJobOnce;
  }
}

bool runFilterOnce(pappl_job_t *job, pappl_device_t *device, void *filter) {
  if (std::optional<bool> repeated = beginRun(job)) return *repeated;
  bool ok = reinterpret_cast<pappl_mime_filter_cb_t>(filter)(job, device, nullptr);
  endRun(job, ok);
  return ok;
}

void startQueueKeeper(pappl_system_t *system) { std::thread(keepQueues, system).detach(); }
