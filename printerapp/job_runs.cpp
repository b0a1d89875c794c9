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
std::set<int> gHoldingPrinters;  // printers holding new jobs behind their queue

// PAPPL can start two jobs of one printer at once (two threads checking for work in the same
// moment): their runs take turns at the device, the older job first.
struct PrinterTurns {
  std::optional<int> running;
  std::set<int> waiting;
};
std::map<int, PrinterTurns> gTurns;  // by printer id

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

// Held by us (between two runs, or behind the oldest queued job), not by a user's
// job-hold-until.
// A job made by Create-Job waits held, without a reason, for its document: it is not ours.
bool heldForOrder(const QueuedJob &queued) {
  return queued.state == IPP_JSTATE_HELD && papplJobGetFilename(queued.job) &&
         !(papplJobGetReasons(queued.job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED);
}

// New jobs wait held behind the queue; the keeper looks after the printer until it is idle.
void holdNewJobs(pappl_printer_t *printer) {
  papplPrinterHoldNewJobs(printer);
  std::lock_guard<std::mutex> guard(gMutex);
  gHoldingPrinters.insert(papplPrinterGetID(printer));
}

// The printer is idle with nothing queued: new jobs print at once again.
void letQueueGo(pappl_printer_t *printer) {
  {
    std::lock_guard<std::mutex> guard(gMutex);
    gHoldingPrinters.erase(papplPrinterGetID(printer));
  }
  // PAPPL's release lets go of every job held without a reason, a job still waiting for its
  // document too: those wait with a reason meanwhile.
  std::vector<pappl_job_t *> waiting;
  for (const QueuedJob &queued : activeJobs(printer))
    if (queued.state == IPP_JSTATE_HELD && !papplJobGetFilename(queued.job) &&
        !(papplJobGetReasons(queued.job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) &&
        papplJobHold(queued.job, nullptr, "indefinite", 0))
      waiting.push_back(queued.job);
  papplPrinterReleaseHeldNewJobs(printer, nullptr);
  for (pappl_job_t *job : waiting) papplJobHold(job, nullptr, nullptr, 0);
}

// A run starts: every other queued job waits held, new ones too. PAPPL starts the newest pending
// job whenever it believes the printer free, and a job it started twice, or two jobs it started
// at once, end twice and so make it believe so while another job prints: with only the job
// released next pending, that is the only one it can start then, and it takes its turn.
void holdQueue(pappl_printer_t *printer, int startingId) {
  holdNewJobs(printer);
  for (const QueuedJob &job : activeJobs(printer))
    if (job.id != startingId && job.state == IPP_JSTATE_PENDING) papplJobHold(job.job, nullptr, nullptr, 0);
}

// The job ending is ending: of the queued jobs only the oldest is let go, so it is the one PAPPL
// starts next. New jobs stay held even with nothing queued until the keeper finds the printer
// idle: two arriving before PAPPL has finished this job would otherwise start newest first.
void releaseOldest(pappl_printer_t *printer, int endingId) {
  holdNewJobs(printer);
  std::vector<QueuedJob> queued;
  for (const QueuedJob &job : activeJobs(printer))
    if (job.id != endingId && (job.state == IPP_JSTATE_PENDING || heldForOrder(job))) queued.push_back(job);
  if (queued.empty()) return;
  if (queued.front().state == IPP_JSTATE_HELD) papplJobRelease(queued.front().job, nullptr);
  for (size_t i = 1; i < queued.size(); ++i)
    if (queued[i].state == IPP_JSTATE_PENDING) papplJobHold(queued[i].job, nullptr, nullptr, 0);
}

// Whether the job of a turn is still being printed: a run that never reached its end (PAPPL
// skipped the end-of-job call) gives its turn up when its job is over.
bool stillPrinting(pappl_printer_t *printer, int jobId) {
  pappl_job_t *job = papplPrinterFindJob(printer, jobId);
  return job && papplJobGetState(job) == IPP_JSTATE_PROCESSING;
}

// An older job PAPPL started in the same moment but whose run has not reached us yet.
bool olderRunComing(pappl_printer_t *printer, JobKey key) {
  for (const QueuedJob &queued : activeJobs(printer)) {
    if (queued.id >= key.second || queued.state != IPP_JSTATE_PROCESSING) continue;
    std::lock_guard<std::mutex> guard(gMutex);
    if (!gRuns.contains({key.first, queued.id})) return true;
  }
  return false;
}

void waitForTurn(pappl_job_t *job, JobKey key) {
  pappl_printer_t *printer = papplJobGetPrinter(job);
  // Briefly: a job that never reaches us (started and failed before its first callback) must
  // not hold the printer up.
  for (int i = 0; i < 200 && olderRunComing(printer, key); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::unique_lock<std::mutex> lock(gMutex);
  PrinterTurns &turns = gTurns[key.first];
  turns.waiting.insert(key.second);
  for (;;) {
    if (!turns.running && *turns.waiting.begin() == key.second) break;
    if (!gRunEnded.wait_for(lock, std::chrono::seconds(1), [&] {
          return !turns.running && *turns.waiting.begin() == key.second;
        }) &&
        turns.running) {
      int owner = *turns.running;
      lock.unlock();
      bool printing = stillPrinting(printer, owner);
      lock.lock();
      if (!printing && turns.running == owner) turns.running.reset();
    }
  }
  turns.waiting.erase(key.second);
  turns.running = key.second;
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
  holdQueue(papplJobGetPrinter(job), key.second);
  waitForTurn(job, key);
  return std::nullopt;
}

void endRun(pappl_job_t *job, bool ok) {
  JobKey key = keyOf(job);
  // Before PAPPL may start the next run.
  releaseOldest(papplJobGetPrinter(job), key.second);
  {
    std::lock_guard<std::mutex> guard(gMutex);
    gRuns[key] = {true, ok};
    if (gTurns[key.first].running == key.second) gTurns[key.first].running.reset();
    // A bounded memory of runs: a repeat comes within moments of the first run.
    while (gRuns.size() > 4096) gRuns.erase(gRuns.begin());
  }
  gRunEnded.notify_all();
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
    // Often: a job that arrives at an idle printer waits this long, and while a printer holds new
    // jobs PAPPL refuses streamed raster as not accepting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<int> printers;
    {
      std::lock_guard<std::mutex> guard(gMutex);
      printers.assign(gHoldingPrinters.begin(), gHoldingPrinters.end());
    }
    for (int printerId : printers) {
      pappl_printer_t *printer = papplSystemFindPrinter(system, nullptr, printerId, nullptr);
      if (!printer) {
        std::lock_guard<std::mutex> guard(gMutex);
        gHoldingPrinters.erase(printerId);
        continue;
      }
      if (papplPrinterGetState(printer) != IPP_PSTATE_IDLE) continue;
      std::vector<QueuedJob> jobs = activeJobs(printer);
      if (std::any_of(jobs.begin(), jobs.end(), [](const QueuedJob &job) {
            return job.state == IPP_JSTATE_PENDING || job.state == IPP_JSTATE_PROCESSING;
          }))
        continue;
      // Nothing left to start: the oldest held job goes, or new jobs print at once again.
      auto oldest = std::find_if(jobs.begin(), jobs.end(), heldForOrder);
      if (oldest != jobs.end())
        papplJobRelease(oldest->job, nullptr);
      else
        letQueueGo(printer);
    }
  }
}

// PAPPL prints a raster job while it arrives, but first marks it queued: a job ending in that
// moment starts it a second time, as a spooled job without a document, which PAPPL would abort
// although it prints. That second start waits for the printing run and ends as it does.
bool streamedRunOnce(pappl_job_t *job, pappl_device_t *, void *) {
  JobKey key = keyOf(job);
  std::unique_lock<std::mutex> lock(gMutex);
  if (!gRunEnded.wait_for(lock, std::chrono::seconds(30), [&] { return gRuns.contains(key); })) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The raster job has no document.");
    return false;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The job was started a second time; it is printed once.");
  gRunEnded.wait(lock, [&] { return gRuns[key].done; });
  return gRuns[key].ok;
}

}  // namespace

void registerStreamedRunFilters(pappl_system_t *system, const char *driverFormat) {
  for (const char *streamed : {"image/pwg-raster", "image/urf"})
    papplSystemAddMIMEFilter(system, streamed, driverFormat, streamedRunOnce, nullptr);
}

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

bool runStopped(pappl_job_t *job) { return tlFailed || papplJobIsCanceled(job); }

void failRun() { tlFailed = true; }

bool runFilterOnce(pappl_job_t *job, pappl_device_t *device, void *filter) {
  tlFailed = false;
  if (std::optional<bool> repeated = beginRun(job)) return *repeated;
  bool ok = reinterpret_cast<pappl_mime_filter_cb_t>(filter)(job, device, nullptr);
  endRun(job, ok);
  return ok;
}

void startQueueKeeper(pappl_system_t *system) { std::thread(keepQueues, system).detach(); }
